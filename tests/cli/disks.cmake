# Whole-disk images: an MBR disk (the NTFS volume in a logical partition of
# an extended one) and a GPT disk, each holding the FAT32 and the NTFS
# fixture as partitions, made with sfdisk at run time; and --offset.
set(work ${WORK}/disks-${CASE})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

include(${CMAKE_CURRENT_LIST_DIR}/run_cli.cmake)

function(shell)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${error}")
  endif()
endfunction()

# The sorted SHA-256 sums of the files in a folder.
function(folder_sums folder result)
  file(GLOB_RECURSE files ${folder}/*)
  set(sums "")
  foreach(f IN LISTS files)
    file(SHA256 ${f} sum)
    list(APPEND sums ${sum})
  endforeach()
  list(SORT sums)
  set(${result} "${sums}" PARENT_SCOPE)
endfunction()

set(fat_start 2048)      # sectors; the FAT32 fixture is 66800 sectors long
set(ntfs_start 71680)    # the NTFS fixture is 16384 sectors long
set(disk ${work}/disk.img)
shell(truncate -s 46137344 ${disk})  # 90112 sectors, room for the GPT's backup at the end
if(CASE STREQUAL "mbr" OR CASE STREQUAL "offset")
  set(table "label: dos\nstart=2048, size=66800, type=c\nstart=69632, size=18432, type=5\nstart=71680, size=16384, type=7\n")
  set(ntfs_number 5)
else()
  set(table "label: gpt\nstart=2048, size=66800, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\nstart=71680, size=16384, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n")
  set(ntfs_number 2)
endif()
file(WRITE ${work}/table.txt "${table}")
execute_process(COMMAND ${SFDISK} -q ${disk} INPUT_FILE ${work}/table.txt RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "sfdisk: ${error}")
endif()
shell(dd if=${FIXTURES}/fat/fat32.img of=${disk} bs=512 seek=${fat_start} conv=notrunc status=none)
shell(dd if=${FIXTURES}/ntfs/ntfs4k.img of=${disk} bs=512 seek=${ntfs_start} conv=notrunc status=none)

if(CASE STREQUAL "offset")
  # Read at the NTFS partition's offset, the disk lists what the volume alone does.
  run(0 scan ${FIXTURES}/ntfs/ntfs4k.img)
  set(alone "${output}")
  math(EXPR offset "${ntfs_start} * 512")
  run(0 scan --offset ${offset} ${disk})
  if(NOT output STREQUAL alone)
    message(FATAL_ERROR "scan --offset ${offset} lists otherwise than the volume alone:\n${output}")
  endif()
  run(1 scan --offset 512 ${disk})  # no volume there
else()
  run(0 scan ${disk})
  if(NOT log MATCHES " Partition 1 of [^\n]*disk.img: FAT32\n Partition ${ntfs_number} of [^\n]*disk.img: NTFS\n")
    message(FATAL_ERROR "the log does not name both partitions:\n${log}")
  endif()
  # Each partition is a drive with its own letter, listing what its volume
  # alone lists.
  foreach(volume "fat/fat32.img;C" "ntfs/ntfs4k.img;D")
    list(GET volume 0 image)
    list(GET volume 1 letter)
    run(0 scan --json ${disk})
    set(whole_disk "${output}")
    run(0 scan --json ${FIXTURES}/${image})
    string(JSON alone_count LENGTH "${output}")
    string(REGEX MATCHALL "\"path\": \"${letter}:" rows "${whole_disk}")
    list(LENGTH rows disk_count)
    if(NOT disk_count EQUAL alone_count)
      message(FATAL_ERROR "${letter}: ${disk_count} findings on the disk, ${alone_count} on ${image} alone")
    endif()
  endforeach()
  # info: the table as sfdisk wrote it, every partition, and each volume's
  # geometry read from its own boot sector.
  run(0 info --json ${disk})
  string(JSON kind GET "${output}" 0 partition_table)
  string(JSON partitions LENGTH "${output}" 0 partitions)
  string(JSON volumes LENGTH "${output}" 0 volumes)
  if(CASE STREQUAL "mbr")
    set(expected_kind dos)
    set(expected_partitions 3)  # the extended container counts
    set(fat_type 0x0c)
  else()
    set(expected_kind gpt)
    set(expected_partitions 2)
    set(fat_type ebd0a0a2-b9e5-4433-87c0-68b6b72699c7)
  endif()
  string(JSON first_type GET "${output}" 0 partitions 0 type)
  string(JSON first_offset GET "${output}" 0 partitions 0 offset)
  string(TOLOWER "${first_type}" first_type)
  math(EXPR fat_offset "${fat_start} * 512")
  if(NOT kind STREQUAL expected_kind OR NOT partitions EQUAL expected_partitions OR NOT volumes EQUAL 2
     OR NOT first_type STREQUAL fat_type OR NOT first_offset EQUAL fat_offset)
    message(FATAL_ERROR "info: unexpected report:\n${output}")
  endif()
  # The label as fatlabel reads it; the rest as mkfs and mkntfs made them.
  foreach(field "0;file_system;FAT32" "0;cluster_size;512" "0;label;FIXTURE32" "0;serial;1A2B-0032"
                "0;fat_count;2" "0;root_cluster;2" "1;file_system;NTFS" "1;cluster_size;4096" "1;mft_offset;16384"
                "1;record_size;1024")
    list(GET field 0 volume)
    list(GET field 1 name)
    list(GET field 2 expected)
    string(JSON value GET "${output}" 0 volumes ${volume} ${name})
    if(NOT value STREQUAL expected)
      message(FATAL_ERROR "info: volume ${volume} ${name} is ${value}, expected ${expected}")
    endif()
  endforeach()
  # And the bytes come back from the partitions as from the volumes alone
  # (among them a file rated Overwritten: copied, but the run is no success).
  run(1 recover --out ${work}/from-disk --type 42 ${disk})
  run(1 recover --out ${work}/from-volumes --type 42 ${FIXTURES}/fat/fat32.img ${FIXTURES}/ntfs/ntfs4k.img)
  folder_sums(${work}/from-disk disk_sums)
  folder_sums(${work}/from-volumes volume_sums)
  list(LENGTH disk_sums count)
  if(count EQUAL 0 OR NOT disk_sums STREQUAL volume_sums)
    message(FATAL_ERROR "recovered from the disk: ${disk_sums}\nfrom the volumes: ${volume_sums}")
  endif()
endif()
file(REMOVE_RECURSE ${work})
