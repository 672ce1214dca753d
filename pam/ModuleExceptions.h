// The errors the PAM module's flows raise. Each carries the English message
// for the log and, where the user is meant to read it, its translation.
#pragma once

#include "core/KestrixException.h"
#include "core/PamExceptions.h"

namespace Kestrix {

// The account is neither on the host nor on a token; the thrower gives the
// texts.
KESTRIX_DERIVED_EXCEPTION(UserUnknown, KestrixException);
// The host's record and the token's disagree; the thrower gives the texts.
KESTRIX_DERIVED_EXCEPTION(TokenAndLocalUserRecordsMismatch, KestrixException);

class MultipleAccountsOnTokens : public KestrixException {
public:
    MultipleAccountsOnTokens();
};

class EmptyTokenId : public KestrixException {
public:
    EmptyTokenId();
};

class NoUserRecordOnToken : public KestrixException {
public:
    NoUserRecordOnToken();
};

class FailChallengeRequest : public KestrixException {
public:
    FailChallengeRequest();
};

// "User is unknown", for an account without a passwd entry.
UserUnknown unknownUser();

} // namespace Kestrix

namespace Pam {

class NewPinIsDefault : public PamException {
public:
    NewPinIsDefault();
};

class NewPinIsEmpty : public PamException {
public:
    NewPinIsEmpty();
};

class NewAndOldPinAreSame : public PamException {
public:
    NewAndOldPinAreSame();
};

// Any failure of the nested sssd stacks, with its cause's text.
class PamSssException : public Kestrix::KestrixException {
public:
    // Inside a catch handler: the exception being handled is the cause.
    PamSssException();
};

// One of the suite's own files (the configuration, the host records) that
// cannot be read or parsed: "Can't read <path>: <reason>", the cause being
// the exception handled when it is made. The user reads the administrator
// text.
class SuiteFileUnreadable : public Kestrix::KestrixException {
public:
    explicit SuiteFileUnreadable(const char* path);
};

// The PAM code is the thrower's.
class DomainPasswordExpired : public PamCodeException {
public:
    explicit DomainPasswordExpired(int code);
};

} // namespace Pam
