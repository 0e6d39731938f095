# SPDX-License-Identifier: GPL-3.0-or-later
# The day of unattended listening at full speed (bench/listen_memory.sh runs it): the listener
# with a simulated sound card and clock, and the test channel's encoder for the calls it hears.
add_executable(listen_memory ${CMAKE_CURRENT_SOURCE_DIR}/listen_memory.cpp)
target_link_libraries(listen_memory PRIVATE quintor_reception quintor_deep_test_support)
