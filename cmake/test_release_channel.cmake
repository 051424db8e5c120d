# The release channel of the tests' own (its private key:
# tests/release/test_channel_key.pem), as an object library to build the
# programs once more with, as a published build is: releases signed with
# that key install and update.
add_library(test_release_channel OBJECT ${PROJECT_SOURCE_DIR}/src/core/release/built_release_channel.cpp)
target_link_libraries(test_release_channel PRIVATE mg_release)
target_compile_definitions(test_release_channel PRIVATE
  MARROWGATE_RELEASE_SITE="https://localhost:47399"
  MARROWGATE_RELEASE_KEY="8WFq1589JgurH9SI1OoKqeNShf0vCrIBceF0LzpVdOc="
  MARROWGATE_RELEASE_NAME="Tests")
