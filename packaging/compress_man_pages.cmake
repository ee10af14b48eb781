# SPDX-License-Identifier: MIT
# Run by CPack on the staged files before it makes the package: the manual
# pages are compressed with gzip -9n, as Debian packages carry them (man
# reads them so; -n keeps the name and time out, so the bytes depend only on
# the page).
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.1")
list(FILTER pages INCLUDE REGEX "/man/man1/[^/]*\\.1$")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf ${page} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip ${page} failed: ${result}")
  endif()
endforeach()
