/* Expands one SZDD file with libmspack, for the interop tests: the reference
 * reader our packed files must satisfy.
 * usage: mspack_expand IN OUT   exit 0 when libmspack expanded IN into OUT */
#include <mspack.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: mspack_expand IN OUT\n");
        return 2;
    }
    int selftest;
    MSPACK_SYS_SELFTEST(selftest);
    if (selftest != MSPACK_ERR_OK) {
        fprintf(stderr, "mspack_expand: libmspack self-test failed (%d)\n", selftest);
        return 1;
    }
    struct msszdd_decompressor* decompressor = mspack_create_szdd_decompressor(NULL);
    if (!decompressor) {
        fprintf(stderr, "mspack_expand: no SZDD decompressor\n");
        return 1;
    }
    int error = decompressor->decompress(decompressor, argv[1], argv[2]);
    mspack_destroy_szdd_decompressor(decompressor);
    if (error != MSPACK_ERR_OK) {
        fprintf(stderr, "mspack_expand: %s: libmspack error %d\n", argv[1], error);
        return 1;
    }
    return 0;
}
