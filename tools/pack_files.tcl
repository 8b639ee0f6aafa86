# Packs folders into one file tree image that the program serves read-only
# from memory (tk/filetree.h reads it):
#   tclsh pack_files.tcl OUT NAME=FOLDER... [-exclude NAME/SUB/PATH]... [-store]
# Each FOLDER's files go under NAME/. With -store nothing is compressed. The image is the same bytes for the same
# files wherever and whenever it is made: entries sorted by name, no times,
# no owners, compressed with a fixed level.
#
# Layout, all numbers 32-bit little-endian:
#   "DSFT" version=1 count
#   count records: name_length size stored_size offset method(0 stored,
#     1 raw deflate) name_bytes
#   data, each file's bytes at its offset from the start of the image
set out [lindex $argv 0]
set excludes {}
set roots {}
set store 0
for {set i 1} {$i < [llength $argv]} {incr i} {
  set arg [lindex $argv $i]
  if {$arg eq "-store"} {
    set store 1
  } elseif {$arg eq "-exclude"} {
    lappend excludes [lindex $argv [incr i]]
  } elseif {[regexp {^([^=]+)=(.+)$} $arg -> name folder]} {
    lappend roots $name $folder
  } else {
    puts stderr "pack_files: what is $arg?"
    exit 2
  }
}

proc walk {folder prefix} {
  global excludes
  set found {}
  foreach entry [lsort [glob -nocomplain -directory $folder -tails *]] {
    set name $prefix/$entry
    if {$name in $excludes} continue
    set path [file join $folder $entry]
    if {[file isdirectory $path]} {
      lappend found {*}[walk $path $name]
    } elseif {[file isfile $path]} {
      lappend found $name $path
    }
  }
  return $found
}

set files {}
foreach {name folder} $roots {
  if {![file isdirectory $folder]} {
    puts stderr "pack_files: $folder is not a folder"
    exit 1
  }
  lappend files {*}[walk $folder $name]
}
set sorted [lsort -ascii -stride 2 -index 0 $files]

set headerSize 12
foreach {name path} $sorted {
  incr headerSize [expr {20 + [string length [encoding convertto utf-8 $name]]}]
}
set records {}
set data {}
set offset $headerSize
foreach {name path} $sorted {
  set f [open $path rb]
  set bytes [read $f]
  close $f
  set packed [zlib deflate $bytes 9]
  set method 1
  if {$store || [string length $packed] >= [string length $bytes]} {
    set packed $bytes
    set method 0
  }
  set nameBytes [encoding convertto utf-8 $name]
  append records [binary format iiiii [string length $nameBytes] [string length $bytes] \
    [string length $packed] $offset $method] $nameBytes
  append data $packed
  incr offset [string length $packed]
}
set f [open $out.new wb]
puts -nonewline $f [binary format a4ii DSFT 1 [expr {[llength $sorted] / 2}]]
puts -nonewline $f $records
puts -nonewline $f $data
close $f
file rename -force $out.new $out
