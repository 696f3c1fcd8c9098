# Sources cut short (a partial copy, a dd that stopped): each is scanned for
# what it holds, says once how much of the volume it holds, and the run ends
# as incomplete.
include(${CMAKE_CURRENT_LIST_DIR}/run_cli.cmake)
set(work ${WORK}/cut-short)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

# image, bytes kept, where the cut falls
set(cases
    "fat/fat16.img|10000|inside the FAT"
    "fat/fat16.img|30000|inside the root folder"
    "fat/fat16.img|60000|inside the data area"
    "fat/fat32.img|1048576|inside the data area"
    "ntfs/ntfs4k.img|40000|inside the MFT"
    "ntfs/ntfs4k.img|4194304|inside the data area")
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" entry "${row}")
  list(GET entry 0 image)
  list(GET entry 1 kept)
  list(GET entry 2 where)
  set(cut ${work}/cut.img)
  execute_process(COMMAND head -c ${kept} ${FIXTURES}/${image} OUTPUT_FILE ${cut} RESULT_VARIABLE status)
  run(1 scan ${cut})
  string(REGEX MATCHALL "The image is incomplete: ${kept} of [0-9]+ bytes" said "${log}")
  list(LENGTH said times)
  if(NOT times EQUAL 1)
    message(FATAL_ERROR "${image} cut ${where}: the cut is said ${times} times:\n${log}")
  endif()
endforeach()

# What a recovery reports of such a source.
execute_process(COMMAND head -c 60000 ${FIXTURES}/fat/fat16.img OUTPUT_FILE ${work}/cut.img)
run(1 recover --json --all --out ${work}/out ${work}/cut.img)
string(REGEX MATCH "\"summary\":{[^}]*}" summary "${output}")
if(NOT summary MATCHES "\"source_bytes\":60000" OR NOT summary MATCHES "\"volume_bytes\":10485760")
  message(FATAL_ERROR "no sizes in the summary: ${output}")
endif()
file(REMOVE_RECURSE ${work})
