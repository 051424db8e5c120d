# The release channel built into the programs: where their updates come from
# and the public key their release manifests must be signed with. Given as
# cache variables, or else read from release-channel.json in the checkout;
# with neither, the programs have no update source.
set(MARROWGATE_RELEASE_SITE "" CACHE STRING "The release site (https) built into the programs")
set(MARROWGATE_RELEASE_KEY "" CACHE STRING "The base64 Ed25519 public key release manifests are signed with")
set(MARROWGATE_RELEASE_NAME "" CACHE STRING "The release channel's display name")

set(MG_CHANNEL_FILE ${PROJECT_SOURCE_DIR}/release-channel.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MG_CHANNEL_FILE})
if(MARROWGATE_RELEASE_SITE STREQUAL "" AND MARROWGATE_RELEASE_KEY STREQUAL "" AND MARROWGATE_RELEASE_NAME STREQUAL ""
   AND EXISTS ${MG_CHANNEL_FILE})
  file(READ ${MG_CHANNEL_FILE} MG_CHANNEL_TEXT)
  string(STRIP "${MG_CHANNEL_TEXT}" MG_CHANNEL_TEXT)
  if(NOT MG_CHANNEL_TEXT STREQUAL "" AND NOT MG_CHANNEL_TEXT STREQUAL "{}")
    foreach(pair "site;MARROWGATE_RELEASE_SITE" "public_key;MARROWGATE_RELEASE_KEY" "name;MARROWGATE_RELEASE_NAME")
      list(GET pair 0 key)
      list(GET pair 1 define)
      string(JSON value ERROR_VARIABLE problem GET "${MG_CHANNEL_TEXT}" ${key})
      if(problem)
        message(FATAL_ERROR "${MG_CHANNEL_FILE} is not a usable release channel: ${problem}. "
                            "Fix it, or empty it to build with no update source.")
      endif()
      set(MG_CHANNEL_${define} "${value}")
    endforeach()
  endif()
else()
  foreach(define MARROWGATE_RELEASE_SITE MARROWGATE_RELEASE_KEY MARROWGATE_RELEASE_NAME)
    set(MG_CHANNEL_${define} "${${define}}")
  endforeach()
endif()

# A channel is all three values or none; each keeps to its own characters,
# so that it can go into the programs as a C string.
if(NOT "${MG_CHANNEL_MARROWGATE_RELEASE_SITE}${MG_CHANNEL_MARROWGATE_RELEASE_KEY}${MG_CHANNEL_MARROWGATE_RELEASE_NAME}" STREQUAL "")
  if(NOT MG_CHANNEL_MARROWGATE_RELEASE_SITE MATCHES "^https://[A-Za-z0-9.-]+(:[0-9][0-9]?[0-9]?[0-9]?[0-9]?)?(/[A-Za-z0-9._~-]+)*/?$")
    message(FATAL_ERROR "The release site \"${MG_CHANNEL_MARROWGATE_RELEASE_SITE}\" is not an https address of letters, digits and .-_~:/.")
  endif()
  if(NOT MG_CHANNEL_MARROWGATE_RELEASE_KEY MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR "The release key \"${MG_CHANNEL_MARROWGATE_RELEASE_KEY}\" is not base64.")
  endif()
  string(LENGTH "${MG_CHANNEL_MARROWGATE_RELEASE_KEY}" MG_KEY_LENGTH)
  if(NOT MG_KEY_LENGTH EQUAL 44)
    message(FATAL_ERROR "The release key is not the base64 of 32 bytes (44 characters).")
  endif()
  if(NOT MG_CHANNEL_MARROWGATE_RELEASE_NAME MATCHES "^[A-Za-z0-9][A-Za-z0-9 .'_-]*$")
    message(FATAL_ERROR "The release channel's name \"${MG_CHANNEL_MARROWGATE_RELEASE_NAME}\" may hold only letters, digits, spaces and .'_-.")
  endif()
  message(STATUS "Release channel: ${MG_CHANNEL_MARROWGATE_RELEASE_NAME} at ${MG_CHANNEL_MARROWGATE_RELEASE_SITE}")
else()
  message(STATUS "Release channel: none (the programs have no update source)")
endif()
