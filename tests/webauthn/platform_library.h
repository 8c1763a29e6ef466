// Whether the process has the platform WebAuthn library mapped, asked of the
// system's loader without taking a reference.
#pragma once

bool platformLibraryResident();
