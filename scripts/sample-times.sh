#!/usr/bin/env bash
# Sourced: draftsrt_sample_times ROOT gives the sample drafts under the drafts
# root ROOT the times a creator's drafts would have, as git keeps none: the
# project with captions edited last, the travel vlog the day before, the empty
# project and the encrypted one earlier. The window lists the newest first.
draftsrt_sample_times() {
  local root=$1
  touch -d '10 minutes ago' "$root/12月20日/draft_content.json"
  touch -d '1 day ago' "$root/旅行vlog/draft_info.json" "$root"/旅行vlog/Timelines/*/draft_info.json
  touch -d '3 days ago' "$root/空白项目/draft_info.json"
  touch -d '5 days ago' "$root/加密草稿/draft_content.json"
}
