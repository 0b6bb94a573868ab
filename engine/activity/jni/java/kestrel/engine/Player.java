package kestrel.engine;

/**
 * The engine's Java player: it owns the app's current activity, which the
 * native side finds through {@link #currentActivity}, and carries the message
 * call from Java into named scene objects of the native side.
 */
public final class Player {
  /** The running activity, or null before launch and after finish. */
  public static volatile Activity currentActivity;

  private Player() {}

  /**
   * Calls {@code method} on the components of the first active scene object
   * named {@code objectName}, with {@code argument} or none (null). Callable
   * from any thread; the native side queues the call for its main thread and
   * drops it when no bridge is listening.
   */
  public static native void SendMessage(String objectName, String method, String argument);

  /** Creates the activity of class {@code activityClass} and makes it current. */
  static synchronized void launch(String activityClass, String deviceFolder) throws ReflectiveOperationException {
    if (currentActivity != null) {
      throw new IllegalStateException("an activity is running already: " + currentActivity.getClass().getName());
    }
    Activity activity =
        Class.forName(activityClass).asSubclass(Activity.class).getDeclaredConstructor().newInstance();
    activity.create(deviceFolder);
    currentActivity = activity;
  }

  /** Destroys the current activity; its threads have ended when this returns. */
  static synchronized void finish() {
    Activity activity = currentActivity;
    currentActivity = null;
    if (activity != null) activity.destroy();
  }
}
