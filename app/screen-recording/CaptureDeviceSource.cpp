#include "app/screen-recording/CaptureDeviceSource.h"
