// Packs files into LHA archives of a given method and header level through the jlha library
// (jlha-utils), which its command-line front end cannot do for -lh1-. Arguments come in
// fours: archive, method ("-lh1-"), input file, header level.
// Run as: java -cp /usr/share/java/jlha.jar jlha_pack.java ARCHIVE METHOD INPUT LEVEL ...
import java.io.FileOutputStream;
import java.nio.file.Files;
import java.nio.file.Paths;
import jp.gr.java_conf.dangan.util.lha.LhaHeader;
import jp.gr.java_conf.dangan.util.lha.LhaOutputStream;

public class jlha_pack {
    public static void main(String[] args) throws Exception {
        for (int i = 0; i + 3 < args.length; i += 4) {
            byte[] data = Files.readAllBytes(Paths.get(args[i + 2]));
            LhaHeader h = new LhaHeader(Paths.get(args[i + 2]).getFileName().toString());
            h.setCompressMethod(args[i + 1]);
            h.setHeaderLevel(Integer.parseInt(args[i + 3]));
            h.setOriginalSize(data.length);
            try (LhaOutputStream out = new LhaOutputStream(new FileOutputStream(args[i]))) {
                out.putNextEntry(h);
                out.write(data);
                out.closeEntry();
            }
        }
    }
}
