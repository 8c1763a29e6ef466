/* The libraries export the seven entry points and nothing else. */
#ifndef PLATFORM_EXPORT_H
#define PLATFORM_EXPORT_H

#define WEBAUTHN_EXPORT __attribute__((visibility("default")))

#endif
