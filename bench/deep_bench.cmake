# SPDX-License-Identifier: GPL-3.0-or-later
# The deep receiver's benchmark and its measuring tool: Qt-free, they link only its library and
# the test channel.
if(NOT TARGET quintor_deep_test_support)
  add_library(quintor_deep_test_support STATIC ${PROJECT_SOURCE_DIR}/tests/support/channel.cpp)
  target_include_directories(quintor_deep_test_support PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(quintor_deep_test_support PUBLIC quintor_deep)
endif()
add_executable(deep_bench ${CMAKE_CURRENT_SOURCE_DIR}/deep_bench.cpp)
target_link_libraries(deep_bench PRIVATE quintor_deep_test_support benchmark::benchmark)
add_executable(deep_sweep ${CMAKE_CURRENT_SOURCE_DIR}/deep_sweep.cpp)
target_link_libraries(deep_sweep PRIVATE quintor_deep_test_support Threads::Threads)
add_executable(deep_calibrate ${CMAKE_CURRENT_SOURCE_DIR}/deep_calibrate.cpp)
target_link_libraries(deep_calibrate PRIVATE quintor_deep_test_support Threads::Threads)
pkg_check_modules(DEEP_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
target_link_libraries(deep_bench PRIVATE PkgConfig::DEEP_SNDFILE)
add_executable(expect_sweep ${CMAKE_CURRENT_SOURCE_DIR}/expect_sweep.cpp)
target_link_libraries(expect_sweep PRIVATE quintor_deep_test_support Threads::Threads)
