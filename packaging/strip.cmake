# SPDX-License-Identifier: GPL-3.0-or-later
# Run by cpack once the files are staged (CPACK_PRE_BUILD_SCRIPTS): takes out of the program the
# sections Debian's own packaging tools (dh_strip) remove too, which CPACK_STRIP_FILES leaves.
set(program "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/quintor2")
if(NOT EXISTS "${program}")
  file(GLOB_RECURSE program "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/quintor2")
endif()
if(program AND CPACK_QUINTOR_STRIP)
  execute_process(COMMAND "${CPACK_QUINTOR_STRIP}" --remove-section=.comment
                          --remove-section=.note "${program}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "strip ${program} failed: ${result}")
  endif()
endif()
