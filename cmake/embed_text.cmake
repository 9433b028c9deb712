# cmake -DIN=<file> -DOUT=<header> -DNAMESPACE=<ns> -DNAME=<identifier> -P embed_text.cmake
# Writes a header that holds the file's text as `inline constexpr std::string_view NAME`.
file(READ ${IN} text)
string(FIND "${text}" ")embedded\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw string's closing delimiter")
endif()
file(WRITE ${OUT}.tmp "// Generated from ${IN} at build time.\n#pragma once\n\n#include <string_view>\n\nnamespace ${NAMESPACE} {\ninline constexpr std::string_view ${NAME} = R\"embedded(${text})embedded\";\n}  // namespace ${NAMESPACE}\n")
file(RENAME ${OUT}.tmp ${OUT})
