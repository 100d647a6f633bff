/*
 * Defines the exported import record, its table address null until the host writes it.
 */
#include "gauge/host_interface.h"

ImportTableRecord ImportTable = {0x0F, nullptr, {0, 0}};
