// The device programming model for built-in kernels: include this one header.
// See platform/DEVICE_MODEL.md for the model and its fixed choices.
#pragma once

#include "zq_device_block.h"
#include "zq_device_lanes.h"
#include "zq_device_math.h"
#include "zq_device_memory.h"
#include "zq_device_mma.h"
