package kestrel.engine;

/**
 * The device's activity as the engine's player sees it: created with the
 * emulated device's folder, destroyed when the app's native side lets it go.
 */
public abstract class Activity {
  private String deviceFolder = "";

  void create(String folder) {
    deviceFolder = folder;
    onCreate();
  }

  void destroy() {
    onDestroy();
  }

  /** The root folder of the emulated device (its album lives under it). */
  protected final String getDeviceFolder() {
    return deviceFolder;
  }

  protected void onCreate() {}

  protected void onDestroy() {}
}
