# Every fuzz target's entry point as an ordinary test program over the
# inputs kept in fuzz/regressions/<target>/ (and the corpus seeds there), so
# the normal and the sanitizer builds run them without libFuzzer.
set(fuzz_dir ${PROJECT_SOURCE_DIR}/fuzz)
add_library(tallowin_fuzz_volume_plain STATIC ${fuzz_dir}/fuzz_volume.cpp)
target_include_directories(tallowin_fuzz_volume_plain PUBLIC ${fuzz_dir} ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tallowin_fuzz_volume_plain PUBLIC tallowin_commands)
foreach(target fat_scan fat_recover fat_deep ntfs_record ntfs_scan_recover ntfs_deep exfat_scan_recover exfat_deep lznt1 preview_content container carve)
  add_executable(${target}_regressions ${fuzz_dir}/${target}_fuzzer.cpp ${fuzz_dir}/regression_main.cpp)
  target_link_libraries(${target}_regressions PRIVATE tallowin_fuzz_volume_plain)
  add_test(NAME FuzzRegressions.${target} COMMAND ${target}_regressions ${fuzz_dir}/regressions/${target})
  set_tests_properties(FuzzRegressions.${target} PROPERTIES TIMEOUT 600)
endforeach()

# The composed seeds in fuzz/regressions/{fat_recover,fat_deep,ntfs_scan_recover,exfat_deep}/
# are written by this program (compose_seeds FOLDER, then copy FOLDER/fat/*,
# FOLDER/ntfs/* and FOLDER/exfat/* there); tools/fuzz.sh starts from them as from the others.
add_executable(compose_seeds ${fuzz_dir}/compose_seeds.cpp)
target_include_directories(compose_seeds PRIVATE ${fuzz_dir} ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(compose_seeds PRIVATE tallowin_test_support tallowin_ntfs_image_builder tallowin_exfat_image_builder)
