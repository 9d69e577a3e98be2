/* Test-only shim for Debian 12's Wine 8.0, which has no bcryptprimitives.dll: Rust's std (>= 1.78) imports
   ProcessPrng from it; Windows 10 and later have the real one. Forwards to RtlGenRandom (advapi32's
   SystemFunction036). */
#include <windows.h>

BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

__declspec(dllexport) BOOL WINAPI ProcessPrng(PBYTE data, SIZE_T length) {
  while (length > 0) {
    ULONG n = length > 0x40000000 ? 0x40000000 : (ULONG)length;
    if (!SystemFunction036(data, n)) return FALSE;
    data += n;
    length -= n;
  }
  return TRUE;
}
