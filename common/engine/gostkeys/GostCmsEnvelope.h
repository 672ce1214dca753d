// The CMS envelope control of the GOST key types: the key-encryption
// algorithm of a recipient, and the set-up of key agreement.
#pragma once

#include <openssl/cms.h>
#include <openssl/evp.h>

namespace vdengine {

// ASN1_PKEY_CTRL_CMS_ENVELOPE: 0 sets the algorithm of a recipient being
// encrypted to; otherwise the recipient being decrypted sets up the context.
int vd_eng_gost_cms_envelope(EVP_PKEY* pkey, long decrypting, CMS_RecipientInfo* recipient);

} // namespace vdengine
