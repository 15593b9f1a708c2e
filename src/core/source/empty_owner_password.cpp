#include "source/empty_owner_password.h"

#include <array>
#include <cstring>
#include <vector>

namespace quirewell::internal {

namespace {

using Hash = std::array<unsigned char, 32>;

// The sizes of the encryption dictionary's strings for AES-256: /O and /U are
// a 32-byte hash, an 8-byte validation salt and an 8-byte key salt; /OE is the
// file key, encrypted.
constexpr size_t kHashBytes = 32;
constexpr size_t kSaltBytes = 8;
constexpr size_t kUserEntryBytes = 48;

// The hash of the empty password with `salt` and the /U entry `user`:
// SHA-256 for revision 5, the iterated hash (ISO 32000-2, algorithm 2.B) for
// revision 6.
Hash owner_hash(int revision, const unsigned char* salt, const unsigned char* user) {
    unsigned char block[64];
    fz_sha256 sha256;
    fz_sha256_init(&sha256);
    fz_sha256_update(&sha256, salt, kSaltBytes);
    fz_sha256_update(&sha256, user, kUserEntryBytes);
    fz_sha256_final(&sha256, block);
    if (revision == 6) {
        // Each round encrypts 64 copies of (password, last block, /U) with
        // the last block as key and vector, and hashes the result with
        // SHA-256, -384 or -512 as its first 16 bytes say; at least 64
        // rounds, then until the last byte is small enough.
        size_t block_size = 32;
        std::vector<unsigned char> data;
        unsigned char last = 0;
        for (int round = 0; round < 64 || round < last + 32; ++round) {
            const size_t unit = block_size + kUserEntryBytes;
            data.resize(unit * 64);
            for (size_t copy = 0; copy < 64; ++copy) {
                memcpy(data.data() + copy * unit, block, block_size);
                memcpy(data.data() + copy * unit + block_size, user, kUserEntryBytes);
            }
            fz_aes aes;
            unsigned char iv[16];
            memcpy(iv, block + 16, sizeof iv);
            fz_aes_setkey_enc(&aes, block, 128);
            fz_aes_crypt_cbc(&aes, FZ_AES_ENCRYPT, data.size(), iv, data.data(), data.data());
            int sum = 0;
            for (int i = 0; i < 16; ++i) sum += data[static_cast<size_t>(i)];
            block_size = 32 + static_cast<size_t>(sum % 3) * 16;
            if (block_size == 32) {
                fz_sha256_init(&sha256);
                fz_sha256_update(&sha256, data.data(), data.size());
                fz_sha256_final(&sha256, block);
            } else {
                fz_sha512 sha512;  // fz_sha384 is the same state
                if (block_size == 48) {
                    fz_sha384_init(&sha512);
                    fz_sha384_update(&sha512, data.data(), data.size());
                    fz_sha384_final(&sha512, block);
                } else {
                    fz_sha512_init(&sha512);
                    fz_sha512_update(&sha512, data.data(), data.size());
                    fz_sha512_final(&sha512, block);
                }
            }
            last = data.back();
        }
    }
    Hash hash;
    memcpy(hash.data(), block, hash.size());
    return hash;
}

}  // namespace

bool opens_with_empty_owner_password(fz_context* ctx, pdf_document* doc) {
    pdf_crypt* crypt = doc->crypt;
    if (!crypt) return false;
    const int revision = pdf_crypt_revision(ctx, crypt);
    if (revision != 5 && revision != 6) return false;
    const unsigned char* owner = pdf_crypt_owner_password(ctx, crypt);
    const unsigned char* user = pdf_crypt_user_password(ctx, crypt);
    const Hash check = owner_hash(revision, owner + kHashBytes, user);
    if (memcmp(check.data(), owner, kHashBytes) != 0) return false;

    // The file key is /OE decrypted with the hash of the password and the
    // key salt.
    const Hash wrap = owner_hash(revision, owner + kHashBytes + kSaltBytes, user);
    fz_aes aes;
    unsigned char iv[16] = {};
    if (fz_aes_setkey_dec(&aes, wrap.data(), 256) != 0) return false;
    fz_aes_crypt_cbc(&aes, FZ_AES_DECRYPT, kHashBytes, iv, pdf_crypt_owner_encryption(ctx, crypt),
                     pdf_crypt_key(ctx, crypt));
    return true;
}

}  // namespace quirewell::internal
