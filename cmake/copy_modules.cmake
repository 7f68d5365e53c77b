# Copies the built module object under each module file name.
string(REPLACE "," ";" NAMES "${NAMES}")
foreach(n ${NAMES})
  file(COPY_FILE ${SRC} ${DIR}/${n} ONLY_IF_DIFFERENT)
endforeach()
