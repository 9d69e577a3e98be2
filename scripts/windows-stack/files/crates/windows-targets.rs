// windows-targets 0.52.6's link! macro, as upstream defines it for Windows (Debian vendored the crate for
// Linux only, as an empty stub). Without raw-dylib it links windows.0.52.0 (see libwindows.0.52.0.a).
#![no_std]
#[cfg(all(windows_raw_dylib, not(target_arch = "x86")))]
#[macro_export]
macro_rules! link {
    ($library:literal $abi:literal $($link_name:literal)? fn $($function:tt)*) => (
        #[link(name = $library, kind = "raw-dylib", modifiers = "+verbatim")]
        extern $abi { $(#[link_name=$link_name])? pub fn $($function)*; }
    )
}
#[cfg(not(all(windows_raw_dylib, not(target_arch = "x86"))))]
#[macro_export]
macro_rules! link {
    ($library:literal $abi:literal $($link_name:literal)? fn $($function:tt)*) => (
        #[link(name = "windows.0.52.0")]
        extern $abi { $(#[link_name=$link_name])? pub fn $($function)*; }
    )
}
