# Gives the program file its other names as hard links in its folder, or as
# copies where the file system cannot link.
get_filename_component(folder "${PROGRAM}" DIRECTORY)
foreach(name IN LISTS NAMES)
  set(target "${folder}/${name}")
  file(REMOVE "${target}")
  file(CREATE_LINK "${PROGRAM}" "${target}" RESULT linked COPY_ON_ERROR)
  if(NOT linked EQUAL 0)
    message(FATAL_ERROR "Could not give ${PROGRAM} the name ${name}: ${linked}")
  endif()
endforeach()
