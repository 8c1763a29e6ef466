/* How the tests and the demo steer the software key: environment variables. */
#ifndef SOFT_ENVIRONMENT_H
#define SOFT_ENVIRONMENT_H

/* The credential file; unset or missing means no key is plugged in. */
#define SOFT_ENV_FILE "VELTARIS_SOFT_AUTHENTICATOR_FILE"
/* "no-device", "cancel", "timeout" (nobody touches the key) or "error". */
#define SOFT_ENV_FAIL "VELTARIS_SOFT_AUTHENTICATOR_FAIL"
/* A file to which every request is appended as one line (for tests). */
#define SOFT_ENV_TRACE "VELTARIS_SOFT_AUTHENTICATOR_TRACE"
/* Milliseconds until the key is touched. */
#define SOFT_ENV_TOUCH_DELAY_MS "VELTARIS_SOFT_AUTHENTICATOR_TOUCH_DELAY_MS"
/* A file whose appearance touches the key (the key removes it again). */
#define SOFT_ENV_TOUCH_FILE "VELTARIS_SOFT_AUTHENTICATOR_TOUCH_FILE"
/* The longest a request may take, whatever time-out it asks for. */
#define SOFT_ENV_TIMEOUT_MS "VELTARIS_SOFT_AUTHENTICATOR_TIMEOUT_MS"
/* Pad every signature with zero bytes to this many bytes (for tests of buffer sizes). */
#define SOFT_ENV_SIGNATURE_SIZE "VELTARIS_SOFT_AUTHENTICATOR_SIGNATURE_SIZE"

#endif
