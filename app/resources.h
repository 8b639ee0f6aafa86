// Resource numbers of the window program, shared by its resource scripts and
// its code.
#pragma once

// The toolkit's runtime files, packed by tools/pack_files.tcl (RCDATA; only
// in the single-file program).
#define DRAFTSRT_RUNTIME_FILES 2
