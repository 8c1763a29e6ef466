/* Adds a certificate authority to the machine's trusted roots
 * (LocalMachine\ROOT), where WinHTTP looks when it checks a server's chain.
 * Usage: trust-root-ca <PEM file>
 * For test prefixes only: it changes what the whole machine trusts. */
#include <windows.h>
#include <wincrypt.h>

#include <stdio.h>
#include <stdlib.h>

/* The caller frees the returned buffer, which is not NUL-terminated. The result is NULL when the
   file cannot be opened, is empty, or reads short. *size is set once the length is known, even if
   malloc or fread then fails. */
static char *read_file(const char *path, DWORD *size)
{
    FILE *file = fopen(path, "rb");
    char *text = NULL;
    long length;
    if (file == NULL)
        return NULL;
    /* Seeking to the end makes ftell give the byte count. A zero length or an ftell error of -1
       leaves text NULL. */
    if (fseek(file, 0, SEEK_END) == 0 && (length = ftell(file)) > 0 && fseek(file, 0, SEEK_SET) == 0) {
        text = malloc((size_t)length);
        if (text != NULL && fread(text, 1, (size_t)length, file) != (size_t)length) {
            free(text);
            text = NULL;
        }
        *size = (DWORD)length;
    }
    fclose(file);
    return text;
}

/* The DER bytes of the first certificate in a PEM text. */
static BYTE *der_of_pem(const char *pem, DWORD pem_size, DWORD *der_size)
{
    BYTE *der;
    *der_size = 0;
    /* With a NULL output buffer, the call only reports the needed size in *der_size; the second
       call below fills the buffer. Only the base64 between the BEGIN and END lines is decoded. */
    if (!CryptStringToBinaryA(pem, pem_size, CRYPT_STRING_BASE64HEADER, NULL, der_size, NULL, NULL))
        return NULL;
    der = malloc(*der_size);
    if (der != NULL &&
        !CryptStringToBinaryA(pem, pem_size, CRYPT_STRING_BASE64HEADER, der, der_size, NULL, NULL)) {
        free(der);
        der = NULL;
    }
    return der;
}

int main(int argc, char **argv)
{
    DWORD pem_size = 0, der_size = 0;
    char *pem;
    BYTE *der;
    HCERTSTORE store;
    BOOL added;

    if (argc != 2) {
        fprintf(stderr, "usage: trust-root-ca <PEM file>\n");
        return 2;
    }
    pem = read_file(argv[1], &pem_size);
    if (pem == NULL) {
        fprintf(stderr, "trust-root-ca: cannot read %s\n", argv[1]);
        return 1;
    }
    /* pem_size bounds the decode, since the buffer from read_file has no terminator. */
    der = der_of_pem(pem, pem_size, &der_size);
    free(pem);
    if (der == NULL) {
        fprintf(stderr, "trust-root-ca: no PEM certificate in %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
    if (store == NULL) {
        fprintf(stderr, "trust-root-ca: cannot open LocalMachine\\ROOT (error %lu)\n", GetLastError());
        free(der);
        return 1;
    }
    /* With CERT_STORE_ADD_REPLACE_EXISTING, running the tool again on the same certificate
       replaces the stored copy instead of failing. */
    added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, der_size,
                                             CERT_STORE_ADD_REPLACE_EXISTING, NULL);
    if (!added)
        fprintf(stderr, "trust-root-ca: the certificate was not added (error %lu)\n", GetLastError());
    CertCloseStore(store, 0);
    free(der);
    /* The exit status is 0 only when the certificate was added. Read, decode and store failures
       give 1, and wrong usage gives 2. */
    return added ? 0 : 1;
}
