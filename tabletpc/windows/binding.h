// The Windows binding of the Tablet PC contract: the SDK's own
// declarations and identifiers.
#pragma once

#include "win32/system.h"

#include <msinkaut.h>
#include <rtscom.h>
#include <msinkaut_i.c>
#include <rtscom_i.c>
