# Run by the build (cmake -P): writes the SHA-256 of FILE into OUT.
file(SHA256 ${FILE} digest)
file(WRITE ${OUT} "${digest}\n")
