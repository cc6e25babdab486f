file(READ ${INPUT} content)
file(WRITE ${OUTPUT} "namespace kvnt::embedded {\nextern const char* const ${NAME};\nconst char* const ${NAME} = R\"KVNTEMBED(${content})KVNTEMBED\";\n}\n")
