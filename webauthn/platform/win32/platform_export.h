/* The library exports the entry points of the SDK header and nothing else. */
#ifndef PLATFORM_EXPORT_H
#define PLATFORM_EXPORT_H

#define WEBAUTHN_EXPORT __declspec(dllexport)

#endif
