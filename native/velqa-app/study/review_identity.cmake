# Writes OUT: the SHA-256 digests of the network files the built-in engine loads, that is
# of NETWORKS/nnue.zst and NETWORKS/policy.zst after decompression.
foreach(net nnue policy)
  execute_process(COMMAND zstd -q -d -c ${NETWORKS}/${net}.zst OUTPUT_FILE ${OUT}.${net} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zstd could not decompress ${NETWORKS}/${net}.zst")
  endif()
  file(SHA256 ${OUT}.${net} digest_${net})
  file(REMOVE ${OUT}.${net})
endforeach()
file(WRITE ${OUT}.new "// Generated from the built-in networks at build time.\n"
  "namespace velqa::app {\n"
  "extern const char kBuiltinNnueSha256[] = \"${digest_nnue}\";\n"
  "extern const char kBuiltinPolicySha256[] = \"${digest_policy}\";\n"
  "}  // namespace velqa::app\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
