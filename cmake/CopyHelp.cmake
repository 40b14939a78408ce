# Copies the help document folder next to KELDO.exe when the sources have one.
#   cmake -DSOURCE=<folder> -DDESTINATION=<folder> -P CopyHelp.cmake
if(EXISTS "${SOURCE}")
  file(COPY "${SOURCE}/" DESTINATION "${DESTINATION}")
endif()
