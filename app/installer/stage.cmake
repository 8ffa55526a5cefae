# Makes the Windows packages of one build (run by `cmake -P` at build time):
# lays out the program with its files in STAGE, then writes the installer
# with makensis and, when ZIP is set, the portable zip of the same files.
#
#   -DPROGRAM=Varnelle.exe -DPACKAGE_FILES=app/package -DREADME=README.md
#   -DLICENCES="NAME=file|NAME=file" -DSTAGE=dir -DVERSION=x.y.z -DARCH=x86|amd64
#   -DNSIS_SCRIPT=varnelle.nsi -DMAKENSIS=makensis -DINSTALLER=out.exe [-DZIP=out.zip]
cmake_minimum_required(VERSION 3.20)

foreach(name PROGRAM PACKAGE_FILES README STAGE VERSION ARCH NSIS_SCRIPT MAKENSIS INSTALLER)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "stage.cmake: ${name} is not set")
  endif()
endforeach()

# Windows readers want CRLF line ends in the texts.
function(copy_text from to)
  file(READ "${from}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${to}" "${text}")
endfunction()

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/Languages" "${STAGE}/Licences")
file(COPY_FILE "${PROGRAM}" "${STAGE}/Varnelle.exe")
file(COPY_FILE "${PACKAGE_FILES}/config.ini" "${STAGE}/config.ini")
file(GLOB languages "${PACKAGE_FILES}/Languages/*.ini")
foreach(language IN LISTS languages)
  get_filename_component(name "${language}" NAME)
  file(COPY_FILE "${language}" "${STAGE}/Languages/${name}")
endforeach()
copy_text("${README}" "${STAGE}/README.txt")
# Licence texts, "|"-separated: the name each file is shipped under comes
# before a "=".
string(REPLACE "|" ";" licences "${LICENCES}")
foreach(entry IN LISTS licences)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 from)
  copy_text("${from}" "${STAGE}/Licences/${name}")
endforeach()

# The installer's File and Delete lines, so that the uninstaller removes
# exactly what the installer put there.
file(GLOB_RECURSE staged RELATIVE "${STAGE}" "${STAGE}/*")
list(SORT staged)
set(install "!macro InstallFiles\n")
set(uninstall "!macro UninstallFiles\n")
set(folders "")
set(size 0)
foreach(file IN LISTS staged)
  get_filename_component(folder "${file}" DIRECTORY)
  string(REPLACE "/" "\\" winfile "${file}")
  string(REPLACE "/" "\\" winfolder "${folder}")
  set(target "$INSTDIR")
  if(folder)
    set(target "$INSTDIR\\${winfolder}")
  endif()
  string(APPEND install "  SetOutPath \"${target}\"\n  File \"${STAGE}/${file}\"\n")
  string(APPEND uninstall "  Delete \"$INSTDIR\\${winfile}\"\n")
  if(folder)
    list(APPEND folders "${winfolder}")
  endif()
  file(SIZE "${STAGE}/${file}" bytes)
  math(EXPR size "${size} + ${bytes}")
endforeach()
list(REMOVE_DUPLICATES folders)
foreach(folder IN LISTS folders)
  string(APPEND uninstall "  RMDir \"$INSTDIR\\${folder}\"\n")
endforeach()
string(APPEND install "  SetOutPath \"$INSTDIR\"\n!macroend\n")
string(APPEND uninstall "!macroend\n")
get_filename_component(work "${INSTALLER}" DIRECTORY)
set(files "${work}/files-${ARCH}.nsh")
file(WRITE "${files}" "${install}${uninstall}")
math(EXPR size_kb "(${size} + 1023) / 1024")

execute_process(
  COMMAND "${MAKENSIS}" -V2 -NOCD "-DVERSION=${VERSION}" "-DARCH=${ARCH}" "-DOUTFILE=${INSTALLER}"
          "-DSIZE_KB=${size_kb}" "-X!include ${files}" "${NSIS_SCRIPT}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "makensis failed (${result})")
endif()

if(DEFINED ZIP)
  # The portable zip holds the same files in a folder named after the version.
  get_filename_component(zip_name "${ZIP}" NAME_WLE)
  set(zip_root "${work}/zip-${ARCH}")
  file(REMOVE_RECURSE "${zip_root}")
  file(MAKE_DIRECTORY "${zip_root}")
  file(COPY "${STAGE}/" DESTINATION "${zip_root}/${zip_name}")
  file(REMOVE "${ZIP}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}" --format=zip "${zip_name}"
                  WORKING_DIRECTORY "${zip_root}" RESULT_VARIABLE result)
  file(REMOVE_RECURSE "${zip_root}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the zip could not be written (${result})")
  endif()
endif()
