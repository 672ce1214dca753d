/*
 * Builds an OpenSSL method for each table row that the running library version allows and offers
 * them through the engine's digest selector. The hash methods share one set of callbacks, which
 * find a digester in the context's app data and forward to it; MAC rows get their methods from
 * another factory. The registered list is the shared state: making fills it, and release takes the
 * names away before it frees the methods behind them. A hash context starts with a software
 * digester, which adding a token session replaces.
 */
#include "symmetric/Digests.h"

#include "symmetric/AlgorithmSupport.h"
#include "symmetric/Digester.h"
#include "symmetric/MacDigests.h"
#include "symmetric/TokenDigester.h"
#include "symmetric/RegisteredMethods.h"
#include "base/XtengErrors.h"

#include <openssl/objects.h>

#include <array>
#include <cstring>

namespace vdengine {

namespace {

struct DigestRow {
    int nid;
    int resultSize;
    int blockSize;
    // The row is skipped when OpenSSL_version_num() is below this. A library reporting 0x10000001
    // would get the two rows with that value and none of the other five.
    unsigned long gate;
    const char* micalg; // null: no control
    bool mac;           // a MAC keyed through its control (MacDigests.h)
};

constexpr std::array<DigestRow, 7> kDigestTable{{
    {NID_id_GostR3411_94, 32, 32, 0x10000001UL, nullptr, false},
    {NID_id_GostR3411_2012_256, 32, 64, 0x10100001UL, "gostr3411-2012-256", false},
    {NID_id_GostR3411_2012_512, 64, 64, 0x10100001UL, "gostr3411-2012-512", false},
    {NID_id_Gost28147_89_MAC, 4, 8, 0x10000001UL, nullptr, true},
    {NID_gost_mac_12, 4, 8, 0x10100001UL, nullptr, true},
    {NID_kuznyechik_mac, 16, 16, 0x10100001UL, nullptr, true},
    {NID_magma_mac, 8, 8, 0x10101008UL, nullptr, true},
}};

// What an engine digest context holds; the context owns the digester.
struct DigestData {
    // A raw pointer, because OpenSSL allocates this struct as plain bytes and copies it the same
    // way: no constructor or destructor runs, and the callbacks must free it by hand.
    Digester* digester;
};

constexpr int kReasonUnknownControl = 133;

RegisteredMethods<EVP_MD, kDigestTable.size(), EVP_MD_meth_free> registered;
// The names are removed at release only by the copy that added them.
bool namesPublished = false;

// For callbacks that cannot work without data. digestCopy and digestCleanup read the pointer
// themselves, since null is no error there.
DigestData* dataOf(EVP_MD_CTX* ctx)
{
    auto* data = static_cast<DigestData*>(EVP_MD_CTX_md_data(ctx));
    if (data == nullptr)
        XTENG_RAISE(xteng::wrong_context);
    return data;
}

void dropDigester(DigestData& data)
{
    delete data.digester;
    // Cleared so that a later cleanup or init does not delete the same digester twice.
    data.digester = nullptr;
}

int digestInit(EVP_MD_CTX* ctx)
{
    DigestData* data = dataOf(ctx);
    if (data == nullptr)
        return 0;
    // A context can be initialised again without a cleanup between, so the earlier digester goes
    // first. If create then fails, null is stored, and update and final raise wrong_context.
    dropDigester(*data);
    data->digester = SoftDigester::create(EVP_MD_get_type(EVP_MD_CTX_get0_md(ctx))).release();
    return data->digester != nullptr ? 1 : 0;
}

int digestUpdate(EVP_MD_CTX* ctx, const void* bytes, size_t length)
{
    DigestData* data = dataOf(ctx);
    if (data == nullptr)
        return 0;
    if (data->digester == nullptr) {
        XTENG_RAISE(xteng::wrong_context);
        return 0;
    }
    return data->digester->update(bytes, length);
}

int digestFinal(EVP_MD_CTX* ctx, unsigned char* output)
{
    DigestData* data = dataOf(ctx);
    if (data == nullptr)
        return 0;
    if (data->digester == nullptr) {
        XTENG_RAISE(xteng::wrong_context);
        return 0;
    }
    // The size comes from the context's method, 64 for NID_id_GostR3411_2012_512 for example. The
    // digester stays in place until the next init or the cleanup.
    return data->digester->final(output, static_cast<size_t>(EVP_MD_get_size(EVP_MD_CTX_get0_md(ctx))));
}

int digestCopy(EVP_MD_CTX* destination, const EVP_MD_CTX* source)
{
    const auto* from = static_cast<const DigestData*>(EVP_MD_CTX_md_data(source));
    if (from == nullptr)
        return 1;
    auto* to = static_cast<DigestData*>(EVP_MD_CTX_md_data(destination));
    if (to == nullptr) {
        XTENG_RAISE(xteng::wrong_context);
        return 0;
    }
    // The destination holds a byte copy of the source's data: its digester
    // is the source's, and must not be freed here.
    to->digester = nullptr;
    if (from->digester == nullptr)
        return 1;
    // If duplicating fails, the destination keeps null, and its cleanup leaves the source's
    // digester alone.
    to->digester = from->digester->duplicate().release();
    return to->digester != nullptr ? 1 : 0;
}

int digestCleanup(EVP_MD_CTX* ctx)
{
    auto* data = static_cast<DigestData*>(EVP_MD_CTX_md_data(ctx));
    if (data != nullptr)
        dropDigester(*data);
    return 1;
}

const DigestRow* rowOf(int nid)
{
    for (const DigestRow& row : kDigestTable)
        if (row.nid == nid)
            return &row;
    return nullptr;
}

int digestControl(EVP_MD_CTX* ctx, int command, int, void* argument)
{
    const DigestRow* row = rowOf(EVP_MD_get_type(EVP_MD_CTX_get0_md(ctx)));
    // Rows without a micalg name are refused here too. An unsupported request gives -1, a failed
    // allocation 0.
    if (command != EVP_MD_CTRL_MICALG || row == nullptr || row->micalg == nullptr || argument == nullptr) {
        XTENG_RAISE(kReasonUnknownControl);
        return -1;
    }
    // The caller receives its own copy and frees it with OPENSSL_free; the table's string is never
    // handed out.
    char* copy = OPENSSL_strdup(row->micalg);
    if (copy == nullptr) {
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    *static_cast<char**>(argument) = copy;
    return 1;
}

EVP_MD* makeHashDigest(const DigestRow& row)
{
    EVP_MD* md = EVP_MD_meth_new(row.nid, NID_undef);
    if (md == nullptr)
        return nullptr;
    // The chain stops at the first setter that fails, and the half-made method is freed below. The
    // app data size is what makes OpenSSL allocate a DigestData with each context.
    bool made = EVP_MD_meth_set_result_size(md, row.resultSize) && EVP_MD_meth_set_input_blocksize(md, row.blockSize)
        && EVP_MD_meth_set_app_datasize(md, sizeof(DigestData)) && EVP_MD_meth_set_init(md, digestInit)
        && EVP_MD_meth_set_update(md, digestUpdate) && EVP_MD_meth_set_final(md, digestFinal)
        && EVP_MD_meth_set_copy(md, digestCopy) && EVP_MD_meth_set_cleanup(md, digestCleanup);
    // The flag makes OpenSSL leave the parameters out of the digest's AlgorithmIdentifier; a row
    // without a micalg name keeps the default.
    if (made && row.micalg != nullptr)
        made = EVP_MD_meth_set_ctrl(md, digestControl) && EVP_MD_meth_set_flags(md, EVP_MD_FLAG_DIGALGID_ABSENT);
    if (!made) {
        EVP_MD_meth_free(md);
        return nullptr;
    }
    return md;
}

int selectDigest(ENGINE*, const EVP_MD** digest, const int** nids, int nid)
{
    // OpenSSL asks in two ways: with a null digest it wants the list of NIDs, otherwise the method
    // for one NID.
    return registered.select(digest, nids, nid);
}

bool removeNames(int nid)
{
    return vd_eng_remove_names(nid, OBJ_NAME_TYPE_MD_METH);
}

// The data of a context of one of the engine's hash digests; the MAC
// digests' contexts hold other data.
DigestData* hashDataOf(EVP_MD_CTX* ctx)
{
    const EVP_MD* md = ctx != nullptr ? EVP_MD_CTX_get0_md(ctx) : nullptr;
    for (int i = 0; md != nullptr && i < registered.count(); ++i) {
        const DigestRow* row = rowOf(registered.nid(i));
        // The method pointer is compared, not just the NID: another implementation of the same
        // digest would keep a different structure in its app data, and the cast in dataOf would
        // misread it.
        if (registered.method(i) == md && row != nullptr && !row->mac)
            return dataOf(ctx);
    }
    XTENG_RAISE(xteng::wrong_context);
    return nullptr;
}

} // namespace

int vd_eng_make_digests(ENGINE* engine, bool publishNames)
{
    if (!ENGINE_set_digests(engine, selectDigest))
        return 0;
    const unsigned long version = OpenSSL_version_num();
    for (const DigestRow& row : kDigestTable) {
        if (version < row.gate)
            continue;
        EVP_MD* md = row.mac ? vd_eng_new_mac_digest(row.nid, row.resultSize, row.blockSize) : makeHashDigest(row);
        if (md == nullptr) {
            registered.freeAll();
            ENGINE_set_digests(engine, nullptr);
            return 0;
        }
        registered.add(row.nid, md);
    }
    // Names come last, once every method exists, so a failure above has no names to undo.
    for (int i = 0; publishNames && i < registered.count(); ++i) {
        if (!EVP_add_digest(registered.method(i))) {
            // The failing digest may have got its short name before its
            // long one failed; no name may outlive its method.
            for (int j = i; j >= 0; --j)
                removeNames(registered.nid(j));
            registered.freeAll();
            ENGINE_set_digests(engine, nullptr);
            return 0;
        }
    }
    namesPublished = publishNames;
    return 1;
}

int vd_eng_release_digests(ENGINE* engine)
{
    bool released = true;
    // The removal stands before the && so that the remaining names are still tried after one
    // fails. With no names published the loop does not run.
    for (int i = registered.count() - 1; namesPublished && i >= 0; --i)
        released = removeNames(registered.nid(i)) && released;
    namesPublished = false;
    registered.freeAll();
    released = ENGINE_set_digests(engine, nullptr) && released;
    return released ? 1 : 0;
}

} // namespace vdengine

extern "C" int vd_eng_md_add1_p11_session(EVP_MD_CTX* ctx, VD_ENG_P11_SESS* session)
{
    using namespace vdengine;
    DigestData* data = hashDataOf(ctx);
    if (data == nullptr)
        return 0;
    // A software digester made at init is dropped along with whatever it has hashed, so sessions
    // belong between init and the first update. A second session finds a token digester here and
    // joins it.
    if (data->digester != nullptr && !data->digester->hashesOnToken())
        dropDigester(*data);
    if (data->digester == nullptr) {
        data->digester = TokenDigester::create(EVP_MD_get_type(EVP_MD_CTX_get0_md(ctx))).release();
        if (data->digester == nullptr)
            return 0;
    }
    return data->digester->addSession(session);
}
