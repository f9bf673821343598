// For the desktop tests only: GNOME keeps its window list and screen grabs
// to trusted callers, so this extension, loaded in the test's own session,
// answers them on the session bus as org.shelfmates.DesktopTests.

const { Clutter, Gio, GLib, Meta, Shell } = imports.gi;
const Main = imports.ui.main;

const IFACE = `<node><interface name="org.shelfmates.DesktopTests">
  <method name="Windows"><arg type="s" direction="out"/></method>
  <method name="Grab"><arg type="s" direction="in"/></method>
  <method name="Type"><arg type="s" direction="in"/></method>
  <method name="Click"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="Notifications"><arg type="s" direction="out"/></method>
  <method name="FullScreen"><arg type="s" direction="in"/><arg type="b" direction="in"/></method>
  <method name="Display"><arg type="s" direction="out"/></method>
</interface></node>`;

class Tests {
  Windows() {
    const focus = global.display.focus_window;
    const windows = global.get_window_actors().map(a => a.meta_window);
    const stacking = global.display.sort_windows_by_stacking(windows);
    return JSON.stringify(windows.map(w => {
      const r = w.get_frame_rect();
      const area = w.get_work_area_current_monitor();
      return {
        title: w.get_title(), wm_class: w.get_wm_class(), app_id: w.get_gtk_application_id(),
        sandboxed: w.get_client_type() === Meta.WindowClientType.X11 ? 'x11' : 'wayland',
        rect: [r.x, r.y, r.width, r.height], above: w.is_above(), focused: w === focus,
        visible: w.showing_on_its_workspace(), on_all_workspaces: w.is_on_all_workspaces(),
        work_area: [area.x, area.y, area.width, area.height],
        stacked: stacking.indexOf(w),
      };
    }));
  }

  GrabAsync(params, invocation) {
    const [path] = params;
    const file = Gio.File.new_for_path(path);
    const stream = file.replace(null, false, Gio.FileCreateFlags.NONE, null);
    new Shell.Screenshot().screenshot(false, stream, (o, res) => {
      try {
        o.screenshot_finish(res);
        stream.close(null);
        invocation.return_value(null);
      } catch (e) {
        invocation.return_error_literal(Gio.DBusError, Gio.DBusError.FAILED, `${e}`);
      }
    });
  }

  // The XWayland display and the file with its key, once XWayland runs.
  Display() {
    const display = GLib.getenv('DISPLAY');
    return display ? `${display} ${GLib.getenv('XAUTHORITY') || ''}` : '';
  }

  // A real click of the primary button at (x, y) of the stage.
  Click(x, y) {
    let t = GLib.get_monotonic_time();
    pointer.notify_absolute_motion(t++, x, y);
    pointer.notify_button(t++, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.PRESSED);
    pointer.notify_button(t++, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.RELEASED);
  }

  // What the message tray holds: each notification's source and title (the
  // shell's own "is ready" entries among them).
  Notifications() {
    const held = [];
    for (const source of Main.messageTray.getSources()) {
      for (const n of source.notifications)
        held.push({source: source.title, title: n.title});
    }
    return JSON.stringify(held);
  }

  // The window of that class full screen, or not.
  FullScreen(wmClass, on) {
    for (const a of global.get_window_actors()) {
      const w = a.meta_window;
      if (w.get_wm_class() !== wmClass) continue;
      if (on) w.make_fullscreen(); else w.unmake_fullscreen();
    }
  }

  Type(text) {
    let t = GLib.get_monotonic_time();
    for (const ch of text) {
      const keyval = ch === '\n' ? Clutter.KEY_Return : Clutter.unicode_to_keysym(ch.codePointAt(0));
      keyboard.notify_keyval(t++, keyval, Clutter.KeyState.PRESSED);
      keyboard.notify_keyval(t++, keyval, Clutter.KeyState.RELEASED);
    }
  }
}

let exported = null;
let owner = 0;
// Made at once: a headless session has no keyboard, and windows mapped before
// one exists would never get the keys.
let keyboard = null;
let pointer = null;

function init() {}

function enable() {
  keyboard = Clutter.get_default_backend().get_default_seat()
    .create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
  pointer = Clutter.get_default_backend().get_default_seat()
    .create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
  exported = Gio.DBusExportedObject.wrapJSObject(IFACE, new Tests());
  exported.export(Gio.DBus.session, '/org/shelfmates/DesktopTests');
  owner = Gio.bus_own_name(Gio.BusType.SESSION, 'org.shelfmates.DesktopTests',
                           Gio.BusNameOwnerFlags.NONE, null, null, null);
  // The session starts in the overview; the tests want the desktop.
  if (Main.layoutManager._startingUp)
    Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
  else
    Main.overview.hide();
}

function disable() {
  if (owner) Gio.bus_unown_name(owner);
  if (exported) exported.unexport();
  exported = null;
  owner = 0;
}
