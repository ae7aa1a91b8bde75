# How every program of the project is compiled: the language, the warnings and,
# in an optimised build, Debian's hardening. The client's tree includes it, and
# so does ss-local's source as the package carries it, so that the ss-local a
# user builds from that copy is compiled as the packaged one was.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

add_compile_options(-Wall -Wextra)
# Stored settings still use Qt's binary JSON, which 5.15 marks deprecated.
add_compile_definitions(QT_NO_DEPRECATED_WARNINGS)

# An optimised build gets the hardening Debian builds its packages with, as
# dpkg-buildflags gives it (fortify, stack protector, relro and bind-now),
# less the debugging and optimisation flags, which the build type chooses,
# and the file-prefix map of wherever this runs; every program is PIE. The
# sanitizer build goes without: ASan and fortify replace the same functions.
if(NOT KELVORAN_SANITIZE AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^(-g|-O.*|-ffile-prefix-map=.*)$")
    if(kind STREQUAL LDFLAGS)
      add_link_options(${flags})
    else()
      add_compile_options(${flags})
    endif()
  endforeach()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
endif()
