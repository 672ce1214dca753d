// The module's PKCS #11 functions behind the entry points. Each returns its
// CK_RV or throws Failure; the entry points add the guard (FunctionLists.cpp).
#pragma once

#include "pkcs11/VendorDefinitions.h"

namespace TestToken::Functions {

// General and slot functions (GeneralFunctions.cpp).
CK_RV initialize(CK_VOID_PTR args);
// The reserved pointer is passed on as it came, so checking it is left to this function.
CK_RV finalize(CK_VOID_PTR reserved);
CK_RV getInfo(CK_INFO_PTR info);
// The count goes both ways: room in the list on entry, number of slots on return.
CK_RV getSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR list, CK_ULONG_PTR count);
CK_RV getSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info);
CK_RV getTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info);
// Same use of list and count as in getSlotList.
CK_RV getMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count);
CK_RV getMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info);
// Here slot is an output, unlike in the functions above that take a slot number.
CK_RV waitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved);

// Sessions and PINs (SessionFunctions.cpp).
CK_RV openSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR application, CK_NOTIFY notify,
                  CK_SESSION_HANDLE_PTR session);
CK_RV closeSession(CK_SESSION_HANDLE session);
CK_RV closeAllSessions(CK_SLOT_ID slot);
CK_RV getSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info);
// The PIN is counted, not ended by a zero byte, so pinLength must go with it wherever it is
// passed.
CK_RV login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength);
CK_RV logout(CK_SESSION_HANDLE session);
// Takes only the new PIN, where setPin needs the old one as well.
CK_RV initPin(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength);
CK_RV setPin(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength, CK_UTF8CHAR_PTR newPin,
             CK_ULONG newLength);

// Objects (ObjectFunctions.cpp).
CK_RV createObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                   CK_OBJECT_HANDLE_PTR object);
CK_RV destroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object);
CK_RV getObjectSize(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ULONG_PTR size);
// The attributes are input and output at once: the caller names the types, and values and lengths
// are written back into the same array.
CK_RV getAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes,
                        CK_ULONG count);
// Here the array is only a source of values.
CK_RV setAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes,
                        CK_ULONG count);
// A search runs over three calls on one session: this one sets the template, findObjects fetches
// handles in portions of at most maxCount, and findObjectsFinal ends it.
CK_RV findObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count);
CK_RV findObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maxCount, CK_ULONG_PTR count);
CK_RV findObjectsFinal(CK_SESSION_HANDLE session);

// Keys, signatures, random numbers (CryptoFunctions.cpp).
CK_RV generateKeyPair(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR publicTemplate,
                      CK_ULONG publicCount, CK_ATTRIBUTE_PTR privateTemplate, CK_ULONG privateCount,
                      CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey);
// Starts a signature, which is finished either by sign in one call or by signUpdate for each piece
// and then signFinal.
CK_RV signInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
CK_RV sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR signature,
           CK_ULONG_PTR signatureLength);
CK_RV signUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length);
CK_RV signFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength);
// Starts a check with the same two ways to finish: verify, or verifyUpdate and verifyFinal.
CK_RV verifyInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
// The signature length is a plain value because the signature is input; sign takes a pointer to
// report it.
CK_RV verify(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR signature,
             CK_ULONG signatureLength);
CK_RV verifyUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length);
CK_RV verifyFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG signatureLength);
CK_RV seedRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR seed, CK_ULONG length);
CK_RV generateRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length);

// Derivation, and decryption's init that only records (DeriveFunctions.cpp).
CK_RV deriveKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE baseKey,
                CK_ATTRIBUTE_PTR keyTemplate, CK_ULONG count, CK_OBJECT_HANDLE_PTR key);
// The entries for C_Decrypt, C_DecryptUpdate and C_DecryptFinal answer with unsupported(), so no
// decryption can follow this call.
CK_RV decryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);

// Digests (DigestFunctions.cpp).
CK_RV digestInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism);
// The whole digest in one call after digestInit; digestUpdate and digestFinal do it in pieces.
CK_RV digest(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR output,
             CK_ULONG_PTR outputLength);
CK_RV digestUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length);
CK_RV digestFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR output, CK_ULONG_PTR outputLength);

// The vendors' entries (VendorFunctions.cpp).
CK_RV extendedSlotFunction(CK_SLOT_ID slot, CK_BYTE_PTR data, CK_ULONG length, CK_ULONG value);
// Reached through ex2 of the extended list.
CK_RV getTokenInfoExtended(CK_SLOT_ID slot, vondrel::pkcs11::ExtendedTokenInfo* info);
// Reached through ex3; jcUnblockUserPin is the other list's version and takes a slot.
CK_RV unblockUserPin(CK_SESSION_HANDLE session);
CK_RV extendedSessionFunction(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length);
// Reached through ex11, with length as a pointer so that it can be written back.
CK_RV getExtendedText(CK_SESSION_HANDLE session, CK_BYTE_PTR text, CK_ULONG_PTR length);
CK_RV jcUnblockUserPin(CK_SLOT_ID slot);
// Reached through jc21.
CK_RV jcGetGostPinInfo(CK_SLOT_ID slot, vondrel::pkcs11::JcGostPinInfo* info);
// Reached through jc118; user goes through unchanged.
CK_RV jcGetPinCounter(CK_SLOT_ID slot, CK_BBOOL user, vondrel::pkcs11::JcPinCounter* counter);
// Entries whose work no caller needs: initialised or not, then unsupported.
CK_RV unsupported();

} // namespace TestToken::Functions
