// Every function of CK_FUNCTION_LIST but C_GetFunctionList, in list order:
// X(wrapper name, PKCS#11 function, (parameters), (arguments)).
#pragma once

#include "pkcs11/Cryptoki.h"

// Keeps the declarations and definitions of the PKCS#11 wrappers in step: FunctionLists.h and
// FunctionLists.cpp each pass their own macro as X, so one row yields both the member and its
// body. The inner parentheses hold the commas of a parameter or argument list together as one
// macro argument and are pasted as they stand. The getSlotInfo row thus declares
// getSlotInfo(CK_SLOT_ID slotId, CK_SLOT_INFO_PTR info) and calls the C_GetSlotInfo entry with
// (slotId, info). Arguments must follow the PKCS#11 order, since handles, slot ids and lengths are
// all CK_ULONG and a swapped pair would still compile.
#define VONDREL_PKCS11_FUNCTIONS(X)                                                                      \
    X(initialize, C_Initialize, (CK_VOID_PTR initArgs), (initArgs))                                      \
    X(finalize, C_Finalize, (CK_VOID_PTR reserved), (reserved))                                          \
    X(getInfo, C_GetInfo, (CK_INFO_PTR info), (info))                                                    \
    X(getSlotList, C_GetSlotList, (CK_BBOOL tokenPresent, CK_SLOT_ID_PTR slotList, CK_ULONG_PTR count),  \
      (tokenPresent, slotList, count))                                                                   \
    X(getSlotInfo, C_GetSlotInfo, (CK_SLOT_ID slotId, CK_SLOT_INFO_PTR info), (slotId, info))            \
    X(getTokenInfo, C_GetTokenInfo, (CK_SLOT_ID slotId, CK_TOKEN_INFO_PTR info), (slotId, info))         \
    X(getMechanismList, C_GetMechanismList,                                                              \
      (CK_SLOT_ID slotId, CK_MECHANISM_TYPE_PTR mechanismList, CK_ULONG_PTR count),                      \
      (slotId, mechanismList, count))                                                                    \
    X(getMechanismInfo, C_GetMechanismInfo,                                                              \
      (CK_SLOT_ID slotId, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info), (slotId, type, info))     \
    X(initToken, C_InitToken,                                                                            \
      (CK_SLOT_ID slotId, CK_UTF8CHAR_PTR pin, CK_ULONG pinLen, CK_UTF8CHAR_PTR label),                  \
      (slotId, pin, pinLen, label))                                                                      \
    X(initPin, C_InitPIN, (CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG pinLen),             \
      (session, pin, pinLen))                                                                            \
    X(setPin, C_SetPIN,                                                                                  \
      (CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLen, CK_UTF8CHAR_PTR newPin,       \
       CK_ULONG newLen),                                                                                 \
      (session, oldPin, oldLen, newPin, newLen))                                                         \
    X(openSession, C_OpenSession,                                                                        \
      (CK_SLOT_ID slotId, CK_FLAGS flags, CK_VOID_PTR application, CK_NOTIFY notify,                     \
       CK_SESSION_HANDLE_PTR session),                                                                   \
      (slotId, flags, application, notify, session))                                                     \
    X(closeSession, C_CloseSession, (CK_SESSION_HANDLE session), (session))                              \
    X(closeAllSessions, C_CloseAllSessions, (CK_SLOT_ID slotId), (slotId))                               \
    X(getSessionInfo, C_GetSessionInfo, (CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info),           \
      (session, info))                                                                                   \
    X(getOperationState, C_GetOperationState,                                                            \
      (CK_SESSION_HANDLE session, CK_BYTE_PTR state, CK_ULONG_PTR stateLen), (session, state, stateLen)) \
    X(setOperationState, C_SetOperationState,                                                            \
      (CK_SESSION_HANDLE session, CK_BYTE_PTR state, CK_ULONG stateLen, CK_OBJECT_HANDLE encryptionKey,  \
       CK_OBJECT_HANDLE authenticationKey),                                                              \
      (session, state, stateLen, encryptionKey, authenticationKey))                                      \
    X(login, C_Login,                                                                                    \
      (CK_SESSION_HANDLE session, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pin, CK_ULONG pinLen),          \
      (session, userType, pin, pinLen))                                                                  \
    X(logout, C_Logout, (CK_SESSION_HANDLE session), (session))                                          \
    X(createObject, C_CreateObject,                                                                      \
      (CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR templ, CK_ULONG count, CK_OBJECT_HANDLE_PTR object),  \
      (session, templ, count, object))                                                                   \
    X(copyObject, C_CopyObject,                                                                          \
      (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR templ, CK_ULONG count,       \
       CK_OBJECT_HANDLE_PTR newObject),                                                                  \
      (session, object, templ, count, newObject))                                                        \
    X(destroyObject, C_DestroyObject, (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object),              \
      (session, object))                                                                                 \
    X(getObjectSize, C_GetObjectSize,                                                                    \
      (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ULONG_PTR size), (session, object, size))  \
    X(getAttributeValue, C_GetAttributeValue,                                                            \
      (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR templ, CK_ULONG count),      \
      (session, object, templ, count))                                                                   \
    X(setAttributeValue, C_SetAttributeValue,                                                            \
      (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR templ, CK_ULONG count),      \
      (session, object, templ, count))                                                                   \
    X(findObjectsInit, C_FindObjectsInit, (CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR templ, CK_ULONG count), \
      (session, templ, count))                                                                           \
    X(findObjects, C_FindObjects,                                                                        \
      (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maxCount, CK_ULONG_PTR count),  \
      (session, objects, maxCount, count))                                                               \
    X(findObjectsFinal, C_FindObjectsFinal, (CK_SESSION_HANDLE session), (session))                      \
    X(encryptInit, C_EncryptInit,                                                                        \
      (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key),                     \
      (session, mechanism, key))                                                                         \
    X(encrypt, C_Encrypt,                                                                                \
      (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG dataLen, CK_BYTE_PTR encryptedData,         \
       CK_ULONG_PTR encryptedDataLen),                                                                   \
      (session, data, dataLen, encryptedData, encryptedDataLen))                                         \
    X(encryptUpdate, C_EncryptUpdate,                                                                    \
      (CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG partLen, CK_BYTE_PTR encryptedPart,         \
       CK_ULONG_PTR encryptedPartLen),                                                                   \
      (session, part, partLen, encryptedPart, encryptedPartLen))                                         \
    X(encryptFinal, C_EncryptFinal,                                                                      \
      (CK_SESSION_HANDLE session, CK_BYTE_PTR lastEncryptedPart, CK_ULONG_PTR lastEncryptedPartLen),     \
      (session, lastEncryptedPart, lastEncryptedPartLen))                                                \
    X(decryptInit, C_DecryptInit,                                                                        \
      (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key),                     \
      (session, mechanism, key))                                                                         \
    X(decrypt, C_Decrypt,                                                                                \
      (CK_SESSION_HANDLE session, CK_BYTE_PTR encryptedData, CK_ULONG encryptedDataLen, CK_BYTE_PTR data, \
       CK_ULONG_PTR dataLen),                                                                            \
      (session, encryptedData, encryptedDataLen, data, dataLen))                                         \
    X(decryptUpdate, C_DecryptUpdate,                                                                    \
      (CK_SESSION_HANDLE session, CK_BYTE_PTR encryptedPart, CK_ULONG encryptedPartLen, CK_BYTE_PTR part, \
       CK_ULONG_PTR partLen),                                                                            \
      (session, encryptedPart, encryptedPartLen, part, partLen))                                         \
    X(decryptFinal, C_DecryptFinal,                                                                      \
      (CK_SESSION_HANDLE session, CK_BYTE_PTR lastPart, CK_ULONG_PTR lastPartLen),                       \
      (session, lastPart, lastPartLen))                                                                  \
    X(digestInit, C_DigestInit, (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism),                 \
      (session, mechanism))                                                                              \
    X(digest, C_Digest,                                                                                  \
      (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG dataLen, CK_BYTE_PTR digest,                \
       CK_ULONG_PTR digestLen),                                                                          \
      (session, data, dataLen, digest, digestLen))                                                       \
    X(digestUpdate, C_DigestUpdate, (CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG partLen),     \
      (session, part, partLen))                                                                          \
    X(digestKey, C_DigestKey, (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key), (session, key))         \
    X(digestFinal, C_DigestFinal, (CK_SESSION_HANDLE session, CK_BYTE_PTR digest, CK_ULONG_PTR digestLen), \
      (session, digest, digestLen))                                                                      \
    X(signInit, C_SignInit, (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), \
      (session, mechanism, key))                                                                         \
    X(sign, C_Sign,                                                                                      \
      (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG dataLen, CK_BYTE_PTR signature,             \
       CK_ULONG_PTR signatureLen),                                                                       \
      (session, data, dataLen, signature, signatureLen))                                                 \
    X(signUpdate, C_SignUpdate, (CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG partLen),         \
      (session, part, partLen))                                                                          \
    X(signFinal, C_SignFinal,                                                                            \
      (CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG_PTR signatureLen),                     \
      (session, signature, signatureLen))                                                                \
    X(signRecoverInit, C_SignRecoverInit,                                                                \
      (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key),                     \
      (session, mechanism, key))                                                                         \
    X(signRecover, C_SignRecover,                                                                        \
      (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG dataLen, CK_BYTE_PTR signature,             \
       CK_ULONG_PTR signatureLen),                                                                       \
      (session, data, dataLen, signature, signatureLen))                                                 \
    X(verifyInit, C_VerifyInit,                                                                          \
      (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key),                     \
      (session, mechanism, key))                                                                         \
    X(verify, C_Verify,                                                                                  \
      (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG dataLen, CK_BYTE_PTR signature,             \
       CK_ULONG signatureLen),                                                                           \
      (session, data, dataLen, signature, signatureLen))                                                 \
    X(verifyUpdate, C_VerifyUpdate, (CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG partLen),     \
      (session, part, partLen))                                                                          \
    X(verifyFinal, C_VerifyFinal, (CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG signatureLen), \
      (session, signature, signatureLen))                                                                \
    X(verifyRecoverInit, C_VerifyRecoverInit,                                                            \
      (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key),                     \
      (session, mechanism, key))                                                                         \
    X(verifyRecover, C_VerifyRecover,                                                                    \
      (CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG signatureLen, CK_BYTE_PTR data,        \
       CK_ULONG_PTR dataLen),                                                                            \
      (session, signature, signatureLen, data, dataLen))                                                 \
    X(digestEncryptUpdate, C_DigestEncryptUpdate,                                                        \
      (CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG partLen, CK_BYTE_PTR encryptedPart,         \
       CK_ULONG_PTR encryptedPartLen),                                                                   \
      (session, part, partLen, encryptedPart, encryptedPartLen))                                         \
    X(decryptDigestUpdate, C_DecryptDigestUpdate,                                                        \
      (CK_SESSION_HANDLE session, CK_BYTE_PTR encryptedPart, CK_ULONG encryptedPartLen, CK_BYTE_PTR part, \
       CK_ULONG_PTR partLen),                                                                            \
      (session, encryptedPart, encryptedPartLen, part, partLen))                                         \
    X(signEncryptUpdate, C_SignEncryptUpdate,                                                            \
      (CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG partLen, CK_BYTE_PTR encryptedPart,         \
       CK_ULONG_PTR encryptedPartLen),                                                                   \
      (session, part, partLen, encryptedPart, encryptedPartLen))                                         \
    X(decryptVerifyUpdate, C_DecryptVerifyUpdate,                                                        \
      (CK_SESSION_HANDLE session, CK_BYTE_PTR encryptedPart, CK_ULONG encryptedPartLen, CK_BYTE_PTR part, \
       CK_ULONG_PTR partLen),                                                                            \
      (session, encryptedPart, encryptedPartLen, part, partLen))                                         \
    X(generateKey, C_GenerateKey,                                                                        \
      (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR templ, CK_ULONG count,    \
       CK_OBJECT_HANDLE_PTR key),                                                                        \
      (session, mechanism, templ, count, key))                                                           \
    X(generateKeyPair, C_GenerateKeyPair,                                                                \
      (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR publicKeyTemplate,        \
       CK_ULONG publicKeyAttributeCount, CK_ATTRIBUTE_PTR privateKeyTemplate,                            \
       CK_ULONG privateKeyAttributeCount, CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey), \
      (session, mechanism, publicKeyTemplate, publicKeyAttributeCount, privateKeyTemplate,               \
       privateKeyAttributeCount, publicKey, privateKey))                                                 \
    X(wrapKey, C_WrapKey,                                                                                \
      (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE wrappingKey,              \
       CK_OBJECT_HANDLE key, CK_BYTE_PTR wrappedKey, CK_ULONG_PTR wrappedKeyLen),                        \
      (session, mechanism, wrappingKey, key, wrappedKey, wrappedKeyLen))                                 \
    X(unwrapKey, C_UnwrapKey,                                                                            \
      (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE unwrappingKey,            \
       CK_BYTE_PTR wrappedKey, CK_ULONG wrappedKeyLen, CK_ATTRIBUTE_PTR templ, CK_ULONG attributeCount,  \
       CK_OBJECT_HANDLE_PTR key),                                                                        \
      (session, mechanism, unwrappingKey, wrappedKey, wrappedKeyLen, templ, attributeCount, key))        \
    X(deriveKey, C_DeriveKey,                                                                            \
      (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE baseKey,                  \
       CK_ATTRIBUTE_PTR templ, CK_ULONG attributeCount, CK_OBJECT_HANDLE_PTR key),                       \
      (session, mechanism, baseKey, templ, attributeCount, key))                                         \
    X(seedRandom, C_SeedRandom, (CK_SESSION_HANDLE session, CK_BYTE_PTR seed, CK_ULONG seedLen),         \
      (session, seed, seedLen))                                                                          \
    X(generateRandom, C_GenerateRandom,                                                                  \
      (CK_SESSION_HANDLE session, CK_BYTE_PTR randomData, CK_ULONG randomLen),                           \
      (session, randomData, randomLen))                                                                  \
    X(getFunctionStatus, C_GetFunctionStatus, (CK_SESSION_HANDLE session), (session))                    \
    X(cancelFunction, C_CancelFunction, (CK_SESSION_HANDLE session), (session))                          \
    X(waitForSlotEvent, C_WaitForSlotEvent, (CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved), \
      (flags, slot, reserved))

// The vendor entries the suite calls:
// X(wrapper name, list, entry, entry type, (parameters), (arguments)).
#define VONDREL_PKCS11_VENDOR_FUNCTIONS(X)                                                               \
    X(callExtended1, Extended, kExtendedSlotFunction, ExtendedSlotFunction,                              \
      (CK_SLOT_ID slotId, CK_BYTE_PTR data, CK_ULONG length, CK_ULONG value), (slotId, data, length, value)) \
    X(callExtended2, Extended, kExtendedGetTokenInfo, ExtendedGetTokenInfo,                              \
      (CK_SLOT_ID slotId, ExtendedTokenInfo * info), (slotId, info))                                     \
    X(callExtended3, Extended, kExtendedSessionFunction, ExtendedSessionFunction,                        \
      (CK_SESSION_HANDLE session), (session))                                                            \
    X(callExtended4, Extended, kExtendedSessionFunction2, ExtendedSessionFunction2,                      \
      (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length), (session, data, length))           \
    X(callExtended11, Extended, kExtendedGetText, ExtendedGetText,                                       \
      (CK_SESSION_HANDLE session, CK_BYTE_PTR buffer, CK_ULONG_PTR length), (session, buffer, length))   \
    X(callJc11, Jc, kJcSlotFunction, JcSlotFunction, (CK_SLOT_ID slotId), (slotId))                      \
    X(callJc21, Jc, kJcGetGostPinInfo, JcGetGostPinInfo, (CK_SLOT_ID slotId, JcGostPinInfo * info),      \
      (slotId, info))                                                                                    \
    X(callJc118, Jc, kJcGetPinCounter, JcGetPinCounter,                                                  \
      (CK_SLOT_ID slotId, CK_BBOOL user, JcPinCounter * counter), (slotId, user, counter))
