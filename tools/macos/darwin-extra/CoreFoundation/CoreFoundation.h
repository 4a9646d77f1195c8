/*
 * <CoreFoundation/CoreFoundation.h> of macOS, which the Darwin C headers the cross build reads do not carry: the types,
 * values and functions of the framework's CFBase.h, CFString.h, CFURL.h and CFBundle.h that the bundle loader
 * (tools/macos/cf_load_bundle.cpp) uses, declared as the framework declares them. On a Mac that file includes the
 * framework's own header. Only the macOS cross build's check (cmake/macos-cross-targets.cmake) and the CoreFoundation
 * framework's link stub (tools/macos/make_stubs.sh: every function and variable declared here) read it; it includes
 * nothing, so that the stub lists this header's declarations only.
 */
#ifndef __COREFOUNDATION_COREFOUNDATION__
#define __COREFOUNDATION_COREFOUNDATION__

#ifdef __cplusplus
extern "C" {
#endif

/* MacTypes.h */
typedef unsigned char Boolean;
typedef unsigned char UInt8;
typedef unsigned int UInt32;

/* CFBase.h */
typedef signed long CFIndex;
typedef const void *CFTypeRef;
typedef const struct __CFString *CFStringRef;
typedef const struct __CFAllocator *CFAllocatorRef;
extern const CFAllocatorRef kCFAllocatorDefault;
extern void CFRelease(CFTypeRef cf);

/* CFString.h: a constant string made by the compiler, as the framework's CFSTR is. */
#define CFSTR(cStr) ((CFStringRef)__builtin___CFStringMakeConstantString("" cStr ""))
typedef UInt32 CFStringEncoding;
enum { kCFStringEncodingUTF8 = 0x08000100 };
extern Boolean CFStringGetCString(CFStringRef theString, char *buffer, CFIndex bufferSize, CFStringEncoding encoding);

/* CFURL.h */
typedef const struct __CFURL *CFURLRef;
extern CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8 *buffer, CFIndex bufLen,
                                                        Boolean isDirectory);

/* CFBundle.h */
typedef struct __CFBundle *CFBundleRef;
extern CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
extern CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
extern Boolean CFBundleLoadExecutable(CFBundleRef bundle);
extern void CFBundleUnloadExecutable(CFBundleRef bundle);
extern void *CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName);

#ifdef __cplusplus
}
#endif

#endif /* __COREFOUNDATION_COREFOUNDATION__ */
