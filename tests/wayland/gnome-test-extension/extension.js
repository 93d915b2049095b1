// Test only: opens org.gnome.Shell.Eval so the session test can read the focus and the windows.
function init() {
    return {
        enable() { global.context.unsafe_mode = true; },
        disable() { global.context.unsafe_mode = false; },
    };
}
