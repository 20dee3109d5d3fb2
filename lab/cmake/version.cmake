# Writes the program's version (`git describe` of the source tree, or
# "unknown" without git or outside a repository) into OUTPUT, touching the
# file only when the version changed, so that a build without a new commit
# rebuilds nothing.
execute_process(
  COMMAND git describe --always --dirty --tags
  WORKING_DIRECTORY "${SOURCE_DIR}"
  OUTPUT_VARIABLE version
  OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR version STREQUAL "")
  set(version "unknown")
endif()
set(text "// Written at build time by lab/cmake/version.cmake.\n#include \"lab/version.hpp\"\n\nstd::string_view quorvel::lab::program_version() { return \"${version}\"; }\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
