# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DSYMBOL=<name> -P EmbedGzip.cmake
# Compresses INPUT with gzip and writes it as a byte array `SYMBOL` (with `SYMBOL`Size) in a
# C++ source file, so that the program carries the file inside itself.
get_filename_component(gz_dir ${OUTPUT} DIRECTORY)
get_filename_component(in_name ${INPUT} NAME)
set(gz ${gz_dir}/${in_name}.gz)
set(staged ${gz_dir}/embed-stage)
file(REMOVE_RECURSE ${staged})
file(MAKE_DIRECTORY ${staged})
file(COPY_FILE ${INPUT} ${staged}/${in_name})
file(ARCHIVE_CREATE OUTPUT ${gz} PATHS ${staged}/${in_name} FORMAT raw COMPRESSION GZip
     COMPRESSION_LEVEL 9)
file(READ ${gz} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
"// Generated from ${in_name} by cmake/EmbedGzip.cmake; do not edit.\n#include <cstddef>\n\nnamespace ${NAMESPACE} {\n\nextern const unsigned char ${SYMBOL}[] = {\n${bytes}};\nextern const size_t ${SYMBOL}Size = ${size};\n\n}  // namespace ${NAMESPACE}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
