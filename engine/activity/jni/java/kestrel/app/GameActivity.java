package kestrel.app;

import java.io.IOException;
import java.lang.ref.WeakReference;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.TimeUnit;
import kestrel.engine.Activity;
import kestrel.engine.Player;

/**
 * The app's activity on the emulated device. It stands in for the channel
 * SDKs: a login is answered a little later with login data, a logout with the
 * logout callback, the real-name check with an age, and a screenshot is copied
 * into the device's album. Every call is recorded, and the lower-case methods
 * let a test or a benchmark steer what the SDKs do.
 *
 * The SDK answers come from the activity's own thread, as a channel SDK
 * calls back from its threads; they reach the native side through
 * {@link Player#SendMessage}.
 */
public final class GameActivity extends Activity {
  public static final String CHANNEL_RECEIVER = "ChannelReceiver";
  public static final String GAME_MANAGER = "GameManager";
  public static final String ALBUM_FOLDER = "album";

  private final Object lock = new Object();
  private final List<String> calls = new ArrayList<>();
  private final Map<String, String> failures = new HashMap<>();
  private final List<WeakReference<Object>> trackedArguments = new ArrayList<>();
  private boolean trackArguments = false;
  private boolean recordCalls = true;
  private boolean failLogins = false;
  private int loginDelayMillis = 50;
  private String loginData = "{\"account\":\"player-1\",\"token\":\"sdk-token-1\"}";
  private String realNameAge = "18";
  private int pendingSdkWork = 0;
  private ScheduledExecutorService sdkThread;

  @Override
  protected void onCreate() {
    sdkThread =
        Executors.newSingleThreadScheduledExecutor(
            task -> {
              Thread thread = new Thread(task, "channel-sdk");
              thread.setDaemon(true);
              return thread;
            });
  }

  @Override
  protected void onDestroy() {
    sdkThread.shutdownNow();
    try {
      sdkThread.awaitTermination(10, TimeUnit.SECONDS);
    } catch (InterruptedException interrupted) {
      Thread.currentThread().interrupt();
    }
  }

  // ---- Methods the shell calls ----

  public void DoSdkLogin() {
    record("DoSdkLogin");
    answerLogin();
  }

  public void DoSdkLogin(Integer platform) {
    record("DoSdkLogin", platform);
    answerLogin();
  }

  public void DoSdkLogin(String data) {
    record("DoSdkLogin", data);
    answerLogin();
  }

  public void LostAuthLogin(Integer platform) {
    record("LostAuthLogin", platform);
  }

  public void ShowLoginSuccessToast() {
    record("ShowLoginSuccessToast");
  }

  public void DoSdkLogout() {
    record("DoSdkLogout");
    sdk(0, () -> Player.SendMessage(CHANNEL_RECEIVER, "OnLogoutAccount", "0"));
  }

  public void ReportRestart() {
    record("ReportRestart");
  }

  public void ReportAccountLogin() {
    record("ReportAccountLogin");
  }

  public void ShowLoginNotice() {
    record("ShowLoginNotice");
  }

  public void ExitGame() {
    record("ExitGame");
    sdk(0, () -> Player.SendMessage(GAME_MANAGER, "OnExitGame", "0"));
  }

  public void UploadUserInfo(String userInfo) {
    record("UploadUserInfo", userInfo);
  }

  public void CheckRealNameStuff(String token, String userId) {
    record("CheckRealNameStuff", token, userId);
    String age;
    synchronized (lock) {
      age = realNameAge;
    }
    sdk(0, () -> Player.SendMessage(CHANNEL_RECEIVER, "OnChannelRealNameStuffCheck", age));
  }

  public void ReportEvent(Integer eventType, String eventData) {
    record("ReportEvent", eventType, eventData);
  }

  public void ReportCustomEvent(String eventName, String eventData) {
    record("ReportCustomEvent", eventName, eventData);
  }

  /** Copies the picture into the album; nothing is reported back, as on a phone. */
  public void CaptureAndSaveToAlbum(String fullPath, String fileName) {
    record("CaptureAndSaveToAlbum", fullPath, fileName);
    // Only the last part of the name counts, so a name cannot place the copy
    // outside the album.
    Path name = Paths.get(fileName).getFileName();
    if (name == null || name.toString().equals("..") || name.toString().equals(".")) {
      System.err.println("album: refused the picture name \"" + fileName + "\"");
      return;
    }
    try {
      Path album = Paths.get(getDeviceFolder(), ALBUM_FOLDER);
      Files.createDirectories(album);
      Files.copy(Paths.get(fullPath), album.resolve(name), StandardCopyOption.REPLACE_EXISTING);
    } catch (IOException | RuntimeException failure) {
      System.err.println("album: cannot save " + fullPath + ": " + failure);
    }
  }

  // ---- Controls for tests and benchmarks ----

  /** Waits until the SDK thread has run everything given to it so far, delayed answers included. */
  public void awaitSdkThreadIdle() throws InterruptedException {
    synchronized (lock) {
      while (pendingSdkWork > 0) lock.wait();
    }
  }

  /** Every call so far, as "Method(Integer 7, String text)", in order. */
  public String[] recordedCalls() {
    synchronized (lock) {
      return calls.toArray(new String[0]);
    }
  }

  /** Whether calls are recorded (on at start); a benchmark turns it off. */
  public void recordCalls(boolean record) {
    synchronized (lock) {
      recordCalls = record;
    }
  }

  /** Makes every later call of {@code method} throw IllegalStateException(message). */
  public void failCallsOf(String method, String message) {
    synchronized (lock) {
      failures.put(method, message);
    }
  }

  /** Logins answer with the login failure instead of login data. */
  public void failLogins(boolean fail) {
    synchronized (lock) {
      failLogins = fail;
    }
  }

  public void setLoginAnswer(String data, int delayMillis) {
    synchronized (lock) {
      loginData = data;
      loginDelayMillis = delayMillis;
    }
  }

  public void setRealNameAge(String age) {
    synchronized (lock) {
      realNameAge = age;
    }
  }

  /** The player switches account in the channel's own screen. */
  public void switchAccount(String data) {
    sdk(0, () -> Player.SendMessage(CHANNEL_RECEIVER, "OnSwitchAccount", data));
  }

  /** The channel's app wakes the game with a platform. */
  public void wakeUp(String platform) {
    sdk(0, () -> Player.SendMessage(CHANNEL_RECEIVER, "OnTencentSelectedWakeUp", platform));
  }

  /** Sends the calls (a null argument means none) in order from the SDK thread. */
  public void sendFromSdkThread(String[] objectNames, String[] methods, String[] arguments) {
    sdk(
        0,
        () -> {
          for (int index = 0; index < methods.length; ++index) {
            Player.SendMessage(objectNames[index], methods[index], arguments[index]);
          }
        });
  }

  /** Sends the same call {@code count} times from the calling thread. */
  public void sendRepeatedly(int count, String objectName, String method, String argument) {
    for (int index = 0; index < count; ++index) Player.SendMessage(objectName, method, argument);
  }

  /** Keeps a weak reference to every argument received from now on. */
  public void trackArguments(boolean track) {
    synchronized (lock) {
      trackArguments = track;
      trackedArguments.clear();
    }
  }

  /** How many tracked arguments are still reachable after garbage collection. */
  public int liveTrackedArguments() {
    for (int round = 0; round < 3; ++round) System.gc();
    synchronized (lock) {
      int live = 0;
      for (WeakReference<Object> reference : trackedArguments) {
        if (reference.get() != null) ++live;
      }
      return live;
    }
  }

  /** The names of every live thread of the JVM. */
  public String[] threadNames() {
    return Thread.getAllStackTraces().keySet().stream().map(Thread::getName).toArray(String[]::new);
  }

  public String albumFolder() {
    return Paths.get(getDeviceFolder(), ALBUM_FOLDER).toString();
  }

  // ----

  private void record(String method, Object... arguments) {
    String failure;
    synchronized (lock) {
      if (recordCalls) calls.add(describe(method, arguments));
      if (trackArguments) {
        for (Object argument : arguments) trackedArguments.add(new WeakReference<>(argument));
      }
      failure = failures.get(method);
    }
    if (failure != null) throw new IllegalStateException(failure);
  }

  private static String describe(String method, Object[] arguments) {
    StringBuilder text = new StringBuilder(method).append('(');
    for (int index = 0; index < arguments.length; ++index) {
      if (index > 0) text.append(", ");
      Object argument = arguments[index];
      text.append(argument == null ? "null" : argument.getClass().getSimpleName() + " " + argument);
    }
    return text.append(')').toString();
  }

  private void answerLogin() {
    boolean fail;
    String data;
    int delay;
    synchronized (lock) {
      fail = failLogins;
      data = loginData;
      delay = loginDelayMillis;
    }
    sdk(
        delay,
        () -> {
          if (fail) {
            Player.SendMessage(CHANNEL_RECEIVER, "OnXiaomiLoginFail", null);
          } else {
            Player.SendMessage(CHANNEL_RECEIVER, "OnGetAccountLoginData", data);
          }
        });
  }

  /** Runs {@code work} on the SDK thread after {@code delayMillis}, counted as pending until it has run. */
  private void sdk(int delayMillis, Runnable work) {
    synchronized (lock) {
      ++pendingSdkWork;
    }
    sdkThread.schedule(
        () -> {
          try {
            work.run();
          } finally {
            synchronized (lock) {
              --pendingSdkWork;
              lock.notifyAll();
            }
          }
        },
        delayMillis,
        TimeUnit.MILLISECONDS);
  }
}
