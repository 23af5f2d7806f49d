#include "core/async/StreamChannel.h"
