/*
 * Defines the one object that optionRecord, explicitOptions and their neighbours refer to.
 */
#include "base/options.h"

DriverImportState driverImport;
