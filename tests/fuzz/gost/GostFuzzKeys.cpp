// The fixed key pairs of the GOST fuzz targets and their self-signed
// certificates, made once with the engine (openssl genpkey and req -x509),
// and the fixed symmetric keys; the seeds were made for them. Test keys
// only: they protect nothing.
#include "GostFuzzKeys.h"

namespace gostfuzz {

const FixedKeyText kFixedKeyTexts[3] = {
    {"GOST R 34.10-2012 256 paramSetA",
     "-----BEGIN PRIVATE KEY-----\n"
     "MEoCAQAwIQYIKoUDBwEBAQEwFQYJKoUDBwECAQEBBggqhQMHAQECAgQiBCCs/LJh\n"
     "QnPgPf2Vjwvij884sVaWFhxJkmT5WUuYu9ArBQ==\n"
     "-----END PRIVATE KEY-----\n",
     "-----BEGIN CERTIFICATE-----\n"
     "MIIBhzCCATSgAwIBAgICAQAwCgYIKoUDBwEBAwIwHTEbMBkGA1UEAwwSZnV6eiBy\n"
     "ZWNpcGllbnQgMjU2MCAXDTI2MTIxNjAzMTIyNFoYDzIxMjYxMTIyMDMxMjI0WjAd\n"
     "MRswGQYDVQQDDBJmdXp6IHJlY2lwaWVudCAyNTYwaDAhBggqhQMHAQEBATAVBgkq\n"
     "hQMHAQIBAQEGCCqFAwcBAQICA0MABEAMBFrx80W1B9cjERLZ4kd4lAD2xFBUJ0Ur\n"
     "PS3kzuSfzHMPY4awW6rCrL3HC2tXzC1e+DJt3qv6Niwg4sA52yuAo1MwUTAdBgNV\n"
     "HQ4EFgQUDlhK1EyUUbOUkDJ25J9dAfcYKCowHwYDVR0jBBgwFoAUDlhK1EyUUbOU\n"
     "kDJ25J9dAfcYKCowDwYDVR0TAQH/BAUwAwEB/zAKBggqhQMHAQEDAgNBADFhhA0X\n"
     "kYY2YoQaN5H5A9W+8q1qhKy6QisQ9XRr21z8Jzt5EcnI/Qhh+YLcImaIumJjznKP\n"
     "UK7tev0DapA0l9k=\n"
     "-----END CERTIFICATE-----\n"},
    {"GOST R 34.10-2012 512 paramSetA",
     "-----BEGIN PRIVATE KEY-----\n"
     "MGoCAQAwIQYIKoUDBwEBAQIwFQYJKoUDBwECAQIBBggqhQMHAQECAwRCBEDaDlfQ\n"
     "o/yOFH7jExj/Rvqysdmivn0wsF0dLYnbzBUc2H56rW+OdHfMkrUzMQSIBeqmVMyx\n"
     "1AobFe65G/Uc3P5w\n"
     "-----END PRIVATE KEY-----\n",
     "-----BEGIN CERTIFICATE-----\n"
     "MIICCzCCAXegAwIBAgICAgAwCgYIKoUDBwEBAwMwHTEbMBkGA1UEAwwSZnV6eiBy\n"
     "ZWNpcGllbnQgNTEyMCAXDTI2MTIxNjAzMTIyNFoYDzIxMjYxMTIyMDMxMjI0WjAd\n"
     "MRswGQYDVQQDDBJmdXp6IHJlY2lwaWVudCA1MTIwgaowIQYIKoUDBwEBAQIwFQYJ\n"
     "KoUDBwECAQIBBggqhQMHAQECAwOBhAAEgYDgc7++KRElJMUCPAs6uZT19hc9K2dL\n"
     "lvA/i7Co+SUq8Lvs+fOtLjsM/H1jSDT4PPTuh8WK/jao/0+TA4wBz7rRwg8VC3Aw\n"
     "OqeOaHXSLHEB1wyJTLQQ7lVdwprHIh2Kgvf9q67hU7UaxB9l9SNUtEt56NOpxMRE\n"
     "BShyqPWS2BaJnqNTMFEwHQYDVR0OBBYEFLNN7R5GNkyKfE6kQUVsQM1suTxnMB8G\n"
     "A1UdIwQYMBaAFLNN7R5GNkyKfE6kQUVsQM1suTxnMA8GA1UdEwEB/wQFMAMBAf8w\n"
     "CgYIKoUDBwEBAwMDgYEA2CZXC3JZHFR5z+7nawEqeIuCoDQk7ldyC26c6og3WJKp\n"
     "L/v48TSp2Yu+XygX93wZJMFIJLxhgj9bIWB4CoUSzyg9G0v6ca+b7yrxpFCG/rzd\n"
     "++o3rmze2uTrZsSQFvYO5nHNR6KdI7Wjzx4h1nnyjlvc/3Gq1QjIzbeXAxJ0epw=\n"
     "-----END CERTIFICATE-----\n"},
    {"GOST R 34.10-2001 CryptoPro-A",
     "-----BEGIN PRIVATE KEY-----\n"
     "MEUCAQAwHAYGKoUDAgITMBIGByqFAwICIwEGByqFAwICHgEEIgQgdaDtu/rgJOkN\n"
     "YwUvMoS/FuzW4V6mzyIJfmTnqj0GmnY=\n"
     "-----END PRIVATE KEY-----\n",
     "-----BEGIN CERTIFICATE-----\n"
     "MIIBgDCCAS+gAwIBAgICB9EwCAYGKoUDAgIDMB4xHDAaBgNVBAMME2Z1enogcmVj\n"
     "aXBpZW50IDIwMDEwIBcNMjYxMjE2MDMxMjI0WhgPMjEyNjExMjIwMzEyMjRaMB4x\n"
     "HDAaBgNVBAMME2Z1enogcmVjaXBpZW50IDIwMDEwYzAcBgYqhQMCAhMwEgYHKoUD\n"
     "AgIjAQYHKoUDAgIeAQNDAARAFvEiNBxMYkHKl0z3Kakf1UmmEyTg/rt4pEy2tpFU\n"
     "vbVnSkQ/7tHDJ90rI8FOFVCdD/kSYKFDrRFfv6SpmIhsY6NTMFEwHQYDVR0OBBYE\n"
     "FM1SO77vyot3vMagpiKK24qwgnywMB8GA1UdIwQYMBaAFM1SO77vyot3vMagpiKK\n"
     "24qwgnywMA8GA1UdEwEB/wQFMAMBAf8wCAYGKoUDAgIDA0EA3u98FmC1iTgm61jF\n"
     "9FEK0brjnM6BVgTebv6OCIjl+Mv5l13pJk8ko4KPrxioVBDTnKIMIZEfI0KLvMWf\n"
     "+drb2g==\n"
     "-----END CERTIFICATE-----\n"},
};

const unsigned char kMgmKey[32] = {0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00, 0x11, 0x22,
                                   0x33, 0x44, 0x55, 0x66, 0x77, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54,
                                   0x32, 0x10, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
const unsigned char kKek[32] = {0x54, 0x0f, 0x9e, 0x2b, 0xc7, 0x31, 0x68, 0xa0, 0x1d, 0xe5, 0x72,
                                0x4c, 0x93, 0x06, 0xbb, 0x8f, 0x27, 0xd1, 0x4a, 0x6e, 0xf0, 0x85,
                                0x3c, 0x19, 0xae, 0x62, 0x07, 0xd8, 0x5b, 0xc4, 0x3f, 0x90};
const unsigned char kKexp15MacKey[32] = {0xc3, 0x1a, 0x77, 0x05, 0x6d, 0xe2, 0x48, 0xb9, 0x10, 0x8e, 0x5f,
                                         0xa4, 0x33, 0xd7, 0x29, 0x6b, 0xf8, 0x04, 0x91, 0x5c, 0x2e, 0xb3,
                                         0x67, 0x0a, 0xcd, 0x41, 0x96, 0x1f, 0x7a, 0xe8, 0x53, 0xb6};

const unsigned char kSignedDigest[64] = {
    0x01, 0x08, 0x0f, 0x16, 0x1d, 0x24, 0x2b, 0x32, 0x39, 0x40, 0x47, 0x4e, 0x55, 0x5c, 0x63, 0x6a,
    0x71, 0x78, 0x7f, 0x86, 0x8d, 0x94, 0x9b, 0xa2, 0xa9, 0xb0, 0xb7, 0xbe, 0xc5, 0xcc, 0xd3, 0xda,
    0xe1, 0xe8, 0xef, 0xf6, 0xfd, 0x04, 0x0b, 0x12, 0x19, 0x20, 0x27, 0x2e, 0x35, 0x3c, 0x43, 0x4a,
    0x51, 0x58, 0x5f, 0x66, 0x6d, 0x74, 0x7b, 0x82, 0x89, 0x90, 0x97, 0x9e, 0xa5, 0xac, 0xb3, 0xba};
const char kSignedMessage[] = "signed by a fixed key";

} // namespace gostfuzz
