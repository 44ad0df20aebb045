// The front end's exception handler: a termination signal ends the run with one line
// and code 20, any other unexpected exception with msg::KJT0002 and code 12.
#pragma once
#include <cstdint>

#include "vtx.h"

uint32_t handleFrontEndException(VtxExceptionReport* report, VtxRegistrationRecord* registration,
                                 VtxContextRecord* context);
// Fetches the texts of the termination line and registers the handler.
void registerFrontEndExceptionHandler();
