#include "StrangerPlugin.h"
