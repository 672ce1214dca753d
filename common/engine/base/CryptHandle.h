// The GOST primitives library's handle, shared by every software GOST
// operation: made on first use under the engine mutex, freed by the
// engine's finish.
#pragma once

#include "vd_crypt.h"

// Engine init: makes the engine mutex and clears the ready flag. 1/0.
int vd_eng_crypt_start();
// Engine finish: frees the handle and the engine mutex.
void vd_eng_crypt_stop();
// The handle (no reference taken), or null with the reason raised.
vd_crypt_ctx* vd_eng_get0_crypt();
