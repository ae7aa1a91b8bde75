# kelvoran_check_client_constant(<name> <form>) stops the configuration with one
# line when the value of <name> does not have its form:
#   key32   Ed25519 public key: 44 standard base64 characters (32 bytes)
#   hex64   64 hexadecimal digits
#   ascii16 16 printable ASCII characters
#   host    a host name or IP literal, optionally with ":port"
# Run as a script (cmake -DNAME=... -DVALUE=... -DFORM=... -P this file) it
# checks one value, which is how the tests reach it.
function(kelvoran_check_client_constant name form)
  set(value "${${name}}")
  if(form STREQUAL "key32")
    set(pattern "^[A-Za-z0-9+/][A-Za-z0-9+/][A-Za-z0-9+/]*=$")
    string(LENGTH "${value}" length)
    if(NOT value MATCHES "${pattern}" OR NOT length EQUAL 44)
      message(FATAL_ERROR "${name} must be 44 base64 characters (a 32-byte public key), got ${length} characters")
    endif()
  elseif(form STREQUAL "hex64")
    string(LENGTH "${value}" length)
    if(NOT value MATCHES "^[0-9a-fA-F]*$" OR NOT length EQUAL 64)
      message(FATAL_ERROR "${name} must be 64 hex digits, got ${length} characters")
    endif()
  elseif(form STREQUAL "ascii16")
    string(LENGTH "${value}" length)
    if(NOT value MATCHES "^[!-~]*$" OR NOT length EQUAL 16)
      message(FATAL_ERROR "${name} must be 16 printable ASCII characters, got ${length} characters")
    endif()
  elseif(form STREQUAL "host")
    if(NOT value MATCHES "^([A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*|\\[[0-9A-Fa-f:.]+\\])(:[0-9]+)?$")
      message(FATAL_ERROR "${name} must be a host name or address with an optional port, got \"${value}\"")
    endif()
  else()
    message(FATAL_ERROR "unknown form ${form} of ${name}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  kelvoran_check_client_constant(VALUE "${FORM}")
endif()
